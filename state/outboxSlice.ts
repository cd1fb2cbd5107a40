// The outbox entries in memory, for the views; the rows themselves live in the offline database.
import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { compareOutboxOldestFirst } from '../core/messageOrder';
import type { OutboxEntry } from '../core/records';

export interface OutboxState {
  byId: Record<string, OutboxEntry>;
  /** Per channel, the entries' ids by `created_at`, oldest first; a channel without entries has no list. */
  idsByChannel: Record<string, string[]>;
}

const initialState: OutboxState = { byId: {}, idsByChannel: {} };

function insert(state: OutboxState, entry: OutboxEntry): void {
  state.byId[entry.client_msg_id] = entry;
  const ids = (state.idsByChannel[entry.channel_id] ??= []);
  if (ids.includes(entry.client_msg_id)) return; // a replaced entry keeps its place
  ids.push(entry.client_msg_id);
  ids.sort((a, b) =>
    compareOutboxOldestFirst(
      state.byId[a] ?? { created_at: '', client_msg_id: a },
      state.byId[b] ?? { created_at: '', client_msg_id: b },
    ),
  );
}

export const outboxSlice = createSlice({
  name: 'outbox',
  initialState,
  reducers: {
    outboxLoaded(state, action: PayloadAction<OutboxEntry[]>) {
      state.byId = {};
      state.idsByChannel = {};
      for (const entry of action.payload) insert(state, entry);
    },
    outboxUpserted(state, action: PayloadAction<OutboxEntry>) {
      insert(state, action.payload);
    },
    outboxRemoved(state, action: PayloadAction<{ client_msg_id: string; channel_id: string }>) {
      const { client_msg_id, channel_id } = action.payload;
      delete state.byId[client_msg_id];
      const ids = state.idsByChannel[channel_id];
      if (!ids) return;
      const rest = ids.filter((id) => id !== client_msg_id);
      if (rest.length > 0) state.idsByChannel[channel_id] = rest;
      else delete state.idsByChannel[channel_id];
    },
  },
});

export const { outboxLoaded, outboxUpserted, outboxRemoved } = outboxSlice.actions;
