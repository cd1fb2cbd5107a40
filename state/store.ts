// The client state store: one container of named slices, the response cache among them. Created
// once at start-up; every change goes through a named action.
import { configureStore, createListenerMiddleware } from '@reduxjs/toolkit';
import { setupListeners } from '@reduxjs/toolkit/query';
import { chatApi } from '../core/chatApi';
import { onSessionRefused } from '../core/transport';
import { authSlice, logout, persistAuth, sessionExpired } from './authSlice';
import { installOfflineReads } from './offlineReads';
import { applyRealtimeEventToCache, inBackground, wipeCache } from './offlineCache';
import { outboxLoaded, outboxSlice } from './outboxSlice';
import { realtimeEventReceived } from './realtimeActions';
import { presenceSlice } from './presenceSlice';
import { logoutUser } from './sessionActions';
import { applyRealtimeEventToSlateCopies } from './slateCopies';
import { persistSettings, settingsSlice } from './settingsSlice';
import { persistWorkspace, workspaceSlice } from './workspaceSlice';
import { writeThrough } from './writeThrough';

export interface StoreOptions {
  /** Connect the response cache to the platform's focus, visibility and online signals (default true). */
  platformSignals?: boolean;
}

function buildStore(options: StoreOptions) {
  installOfflineReads();

  // First stage: runs after the reducers, so every effect sees the changed state.
  const listeners = createListenerMiddleware();
  listeners.startListening({
    predicate: () => true,
    effect: (action, api) => {
      const state = api.getState() as {
        auth: ReturnType<typeof authSlice.reducer>;
        workspace: ReturnType<typeof workspaceSlice.reducer>;
        settings: ReturnType<typeof settingsSlice.reducer>;
      };
      persistAuth(action, state.auth);
      persistWorkspace(action, state.workspace);
      persistSettings(action, state.settings);
      writeThrough(action, chatApi.reducerPath);
      if (realtimeEventReceived.match(action)) {
        applyRealtimeEventToCache(action.payload.orgId, action.payload.event, state.auth.user?.id ?? null);
        applyRealtimeEventToSlateCopies(action.payload.event, state.auth.user?.id ?? null);
      }
      const signedOut =
        logout.match(action) || logoutUser.fulfilled.match(action) || logoutUser.rejected.match(action);
      if (signedOut) {
        inBackground(wipeCache);
        // The outbox rows go with the database; the views mirror that at once.
        api.dispatch(outboxLoaded([]));
      }
      if (signedOut || sessionExpired.match(action)) {
        // The next person to sign in on this device must not see the last one's answers.
        api.dispatch(chatApi.util.resetApiState());
      }
    },
  });

  const store = configureStore({
    reducer: {
      [authSlice.name]: authSlice.reducer,
      [workspaceSlice.name]: workspaceSlice.reducer,
      [presenceSlice.name]: presenceSlice.reducer,
      [outboxSlice.name]: outboxSlice.reducer,
      [settingsSlice.name]: settingsSlice.reducer,
      [chatApi.reducerPath]: chatApi.reducer,
    },
    // Order: write-through and persistence listeners, async actions, then the response cache.
    middleware: (getDefaultMiddleware) =>
      getDefaultMiddleware({ serializableCheck: false, immutableCheck: false })
        .prepend(listeners.middleware)
        .concat(chatApi.middleware),
  });

  if (options.platformSignals ?? true) setupListeners(store.dispatch);
  // Only a refused session ends it; the guards then lead to the sign-in screen.
  onSessionRefused(() => {
    if (store.getState().auth.isAuthenticated) store.dispatch(sessionExpired());
  });
  return store;
}

/** Creates the store with the initial values read from the device's storage. */
export function createAppStore(options: StoreOptions = {}) {
  return buildStore(options);
}

export type AppStore = ReturnType<typeof buildStore>;
export type RootState = ReturnType<AppStore['getState']>;
export type AppDispatch = AppStore['dispatch'];
