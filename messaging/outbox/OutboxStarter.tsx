// Starts the outbox when the workspace opens and flushes it every time the realtime connection
// comes (back) up, since an open stream means the service can be reached again.
import { useEffect } from 'react';
import { useStore } from 'react-redux';
import { readOutbox } from '../../state/outboxRows';
import type { AppStore } from '../../state/store';
import { enqueueMessage, flushOutbox, startOutbox } from './outbox';
import { useRealtime } from '../realtime/realtimeProvider';

// The end-to-end tests write messages through the outbox itself (the same call the composer makes)
// and read its rows; ordinary builds leave this out entirely.
if (import.meta.env.ZELTO_E2E_HOOKS === '1') {
  (window as unknown as { __zeltoE2E?: unknown }).__zeltoE2E = { enqueueMessage, readOutbox };
}

export function OutboxStarter() {
  const store = useStore() as AppStore;
  const { connected } = useRealtime();
  useEffect(() => {
    startOutbox(store);
  }, [store]);
  useEffect(() => {
    if (connected) flushOutbox();
  }, [connected]);
  return null;
}
