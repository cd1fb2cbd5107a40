// The session as the screens see it: the signed-in user, the flags of the start-up gate and of the
// sign-in screens, and the last sign-in error.
import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import type { User } from '../core/records';
import { clearTokens, currentAccessToken, loadPersistedUser, persistUser } from '../core/sessionTokens';
import {
  completeExternalLogin,
  github,
  google,
  login,
  logoutUser,
  register,
  restoreSession,
  sendLoginOtp,
  sendOtp,
  verifyLoginOtp,
  verifyOtp,
} from './sessionActions';

export interface AuthState {
  user: User | null;
  isAuthenticated: boolean;
  isLoading: boolean;
  error: string | null;
  bootstrapped: boolean;
}

/** A stored token counts as a session: the first call answered 401 refreshes it. */
export function initialAuthState(): AuthState {
  const signedIn = currentAccessToken() !== null;
  return {
    user: signedIn ? loadPersistedUser() : null,
    isAuthenticated: signedIn,
    isLoading: false,
    error: null,
    bootstrapped: signedIn,
  };
}

function failureText(action: { payload?: unknown; error?: { message?: string } }): string | null {
  if (typeof action.payload === 'string') return action.payload;
  return action.error?.message ?? null;
}

export const authSlice = createSlice({
  name: 'auth',
  initialState: initialAuthState,
  reducers: {
    setUser(state, action: PayloadAction<User>) {
      state.user = action.payload;
      state.isAuthenticated = true;
    },
    logout(state) {
      state.user = null;
      state.isAuthenticated = false;
      state.error = null;
    },
    /**
     * The service refused the session (its tokens are gone). Unlike signing out, the offline database
     * stays: the outbox and drafts belong to this user, who is likely to sign in again; another
     * person signing in empties it first.
     */
    sessionExpired(state) {
      state.user = null;
      state.isAuthenticated = false;
      state.error = null;
    },
    clearError(state) {
      state.error = null;
    },
  },
  extraReducers: (builder) => {
    builder
      .addCase(restoreSession.fulfilled, (state, action) => {
        state.bootstrapped = true;
        if (action.payload) state.isAuthenticated = true;
      })
      .addCase(restoreSession.rejected, (state) => {
        state.bootstrapped = true;
      })
      .addCase(logoutUser.fulfilled, (state) => {
        state.user = null;
        state.isAuthenticated = false;
        state.error = null;
      });

    for (const op of [login, register]) {
      builder
        .addCase(op.pending, (state) => {
          state.isLoading = true;
          state.error = null;
        })
        .addCase(op.fulfilled, (state, action) => {
          state.isLoading = false;
          state.isAuthenticated = true;
          state.user = action.payload;
        })
        .addCase(op.rejected, (state, action) => {
          state.isLoading = false;
          state.isAuthenticated = false;
          state.error = failureText(action);
        });
    }

    for (const op of [sendOtp, sendLoginOtp]) {
      builder
        .addCase(op.pending, (state) => {
          state.isLoading = true;
          state.error = null;
        })
        .addCase(op.fulfilled, (state) => {
          state.isLoading = false;
        })
        .addCase(op.rejected, (state, action) => {
          state.isLoading = false;
          state.error = failureText(action);
        });
    }

    for (const op of [verifyOtp, verifyLoginOtp, google, github]) {
      builder
        .addCase(op.pending, (state) => {
          state.isLoading = true;
          state.error = null;
        })
        .addCase(op.fulfilled, (state, action) => {
          state.isLoading = false;
          state.isAuthenticated = true;
          state.user = action.payload.user;
        })
        .addCase(op.rejected, (state, action) => {
          state.isLoading = false;
          state.isAuthenticated = false;
          state.error = failureText(action);
        });
    }

    builder
      .addCase(completeExternalLogin.fulfilled, (state, action) => {
        state.isLoading = false;
        state.isAuthenticated = true;
        state.user = action.payload.user;
      })
      .addCase(completeExternalLogin.rejected, (state, action) => {
        state.isLoading = false;
        state.error = failureText(action);
      });
  },
});

export const { setUser, logout, sessionExpired, clearError } = authSlice.actions;

const SIGNED_IN = [login, register, verifyOtp, verifyLoginOtp, google, github, completeExternalLogin];

/** Keeps the persisted session in step with the slice (run by the store's listeners, after the reducer). */
export function persistAuth(action: { type: string }, state: AuthState): void {
  if (setUser.match(action) || SIGNED_IN.some((op) => op.fulfilled.match(action))) {
    persistUser(state.user);
  } else if (logout.match(action) || sessionExpired.match(action)) {
    clearTokens();
    persistUser(null);
  } else if (logoutUser.fulfilled.match(action)) {
    persistUser(null);
  }
}
