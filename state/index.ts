// Local state: the offline database "zelto-chat" and the client state store.
export * from './db';
export * from './offlineCache';
export * from './drafts';
export * from './prefill';
export * from './offlineReads';
export * from './writeThrough';
export * from './sessionActions';
export * from './authSlice';
export * from './workspaceSlice';
export * from './presenceSlice';
export * from './outboxSlice';
export * from './outboxRows';
export * from './realtimeActions';
export * from './settingsSlice';
export * from './store';
export * from './hooks';
export * from './selectors';
