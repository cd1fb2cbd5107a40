// The one action every realtime event travels as: the store listener writes it to the offline
// database (the same road as the write-through of service answers), then the event's handling
// patches the cached lists.
import { createAction } from '@reduxjs/toolkit';
import type { RealtimeEvent } from '../core/realtimeEvents';

export const realtimeEventReceived = createAction<{ orgId: string; event: RealtimeEvent }>(
  'realtime/eventReceived',
);
