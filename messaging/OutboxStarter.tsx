// Starts the outbox when the workspace opens and flushes it every time the realtime connection
// comes (back) up, since an open stream means the service can be reached again.
import { useEffect } from 'react';
import { useStore } from 'react-redux';
import type { AppStore } from '../state/store';
import { flushOutbox, startOutbox } from './outbox';
import { useRealtime } from './realtimeProvider';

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
