// The session operations: restoring a session from the service's cookie, the sign-in methods and
// signing out. Each is an async action "auth/<name>"; a failure's payload is the text screens show.
import { createAsyncThunk } from '@reduxjs/toolkit';
import { chatApi } from '../core/chatApi';
import type { AuthTokens, User } from '../core/records';
import { failureText } from '../core/failureText';
import { logoutWithCookie, refreshWithCookie, storeTokenPair } from '../core/sessionTokens';

export interface SignInResult {
  user: User;
  requiresOnboarding: boolean;
}

export interface OtpRequest {
  email: string;
}

export interface OtpVerification {
  email: string;
  otp: string;
}

type Dispatch = (action: unknown) => unknown;
type Outcome<T> = { data: T; error?: undefined } | { error: unknown; data?: undefined };

class SessionFailure extends Error {}

/** Sends one sign-in call of the catalogue; the cache keeps no record of it. */
async function mutate<T>(dispatch: Dispatch, endpoint: string, arg: unknown, fallback: string): Promise<T> {
  const endpoints = chatApi.endpoints as unknown as Record<
    string,
    { initiate: (arg: unknown, options?: { track?: boolean }) => unknown }
  >;
  const outcome = (await dispatch(endpoints[endpoint]!.initiate(arg, { track: false }))) as Outcome<T>;
  if (outcome.error !== undefined) throw new SessionFailure(failureText(outcome.error, fallback));
  return outcome.data as T;
}

/** `getMe` with a fresh request, whatever is cached. */
async function fetchUser(dispatch: Dispatch, fallback: string): Promise<User> {
  const outcome = (await dispatch(
    chatApi.endpoints.getMe.initiate(undefined, { forceRefetch: true, subscribe: false }),
  )) as Outcome<User>;
  if (outcome.error !== undefined || !outcome.data) {
    throw new SessionFailure(failureText(outcome.error, fallback));
  }
  return outcome.data;
}

/** Turns a thrown failure into the failure text; anything unexpected becomes the fallback. */
function sessionOperation<Result, Arg>(
  name: string,
  fallback: string,
  run: (arg: Arg, dispatch: Dispatch) => Promise<Result>,
) {
  return createAsyncThunk<Result, Arg, { rejectValue: string }>(`auth/${name}`, async (arg, api) => {
    try {
      return await run(arg, api.dispatch as Dispatch);
    } catch (failure) {
      return api.rejectWithValue(failure instanceof SessionFailure ? failure.message : fallback);
    }
  });
}

/** Stores the token pair of a sign-in answer, then fetches the user. */
async function signIn(
  dispatch: Dispatch,
  endpoint: string,
  body: unknown,
  fallback: string,
): Promise<SignInResult> {
  const tokens = await mutate<AuthTokens | null>(dispatch, endpoint, body, fallback);
  // An answer without an access token must not replace the stored session with an unusable one.
  if (typeof tokens?.access_token !== 'string' || tokens.access_token === '') {
    throw new SessionFailure(fallback);
  }
  storeTokenPair(tokens.access_token, tokens.refresh_token);
  const user = await fetchUser(dispatch, fallback);
  return { user, requiresOnboarding: tokens.requires_onboarding === true };
}

export const restoreSession = createAsyncThunk<boolean, void>('auth/restoreSession', async (_arg, api) => {
  if (!(await refreshWithCookie())) return false;
  try {
    await fetchUser(api.dispatch as Dispatch, '');
  } catch {
    // The signed-in routes fetch the user again when none is held.
  }
  return true;
});

export const logoutUser = createAsyncThunk<void, void>('auth/logoutUser', async () => {
  await logoutWithCookie();
});

export const login = sessionOperation<User, unknown>('login', 'Login failed', async (body, dispatch) => {
  return (await signIn(dispatch, 'login', body, 'Login failed')).user;
});

export const register = sessionOperation<User, unknown>(
  'register',
  'Registration failed',
  async (body, dispatch) => {
    return (await signIn(dispatch, 'register', body, 'Registration failed')).user;
  },
);

export const sendOtp = sessionOperation<OtpRequest, OtpRequest>(
  'sendOtp',
  'Failed to send OTP',
  async ({ email }, dispatch) => {
    await mutate(dispatch, 'sendRegisterOtp', { email }, 'Failed to send OTP');
    return { email };
  },
);

export const verifyOtp = sessionOperation<SignInResult, OtpVerification>(
  'verifyOtp',
  'OTP verification failed',
  ({ email, otp }, dispatch) =>
    signIn(dispatch, 'verifyRegisterOtp', { email, otp }, 'OTP verification failed'),
);

export const sendLoginOtp = sessionOperation<OtpRequest, OtpRequest>(
  'sendLoginOtp',
  'Failed to send OTP',
  async ({ email }, dispatch) => {
    await mutate(dispatch, 'sendLoginOtp', { email }, 'Failed to send OTP');
    return { email };
  },
);

export const verifyLoginOtp = sessionOperation<SignInResult, OtpVerification>(
  'verifyLoginOtp',
  'OTP verification failed',
  ({ email, otp }, dispatch) => signIn(dispatch, 'verifyLoginOtp', { email, otp }, 'OTP verification failed'),
);

/** Ends a sign-in whose tokens the caller has already saved (the desktop's browser sign-in). */
export const completeExternalLogin = sessionOperation<{ user: User }, void>(
  'completeExternalLogin',
  "Couldn't finish signing in",
  async (_arg, dispatch) => ({ user: await fetchUser(dispatch, "Couldn't finish signing in") }),
);

export const google = sessionOperation<SignInResult, string>(
  'google',
  'Google sign-in failed',
  (credential, dispatch) => signIn(dispatch, 'googleAuth', { id_token: credential }, 'Google sign-in failed'),
);

export const github = sessionOperation<SignInResult, string>(
  'github',
  'GitHub sign-in failed',
  (code, dispatch) => signIn(dispatch, 'githubAuth', { code }, 'GitHub sign-in failed'),
);
