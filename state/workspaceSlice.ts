// The active organisation and the last opened channel, both kept across restarts.
import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { LAST_CHANNEL_KEY, STORAGE_KEYS } from '../core/config';
import { readStored, removeStored, writeStored } from '../core/keyValueStore';

export interface WorkspaceState {
  activeOrgId: string | null;
  lastChannelId: string | null;
}

function storeOrRemove(key: string, value: string | null): void {
  if (value) writeStored(key, value);
  else removeStored(key);
}

export const workspaceSlice = createSlice({
  name: 'workspace',
  initialState: (): WorkspaceState => ({
    activeOrgId: readStored(STORAGE_KEYS.ACTIVE_ORG) || null,
    lastChannelId: readStored(LAST_CHANNEL_KEY) || null,
  }),
  reducers: {
    /** Switching organisation forgets the last channel, which belonged to the old one. */
    setActiveOrg(state, action: PayloadAction<string | null | undefined>) {
      state.activeOrgId = action.payload || null;
      state.lastChannelId = null;
    },
    setLastChannel(state, action: PayloadAction<string | null | undefined>) {
      state.lastChannelId = action.payload || null;
    },
  },
});

export const { setActiveOrg, setLastChannel } = workspaceSlice.actions;

/** Writes the slice's keys after its actions (run by the store's listeners, after the reducer). */
export function persistWorkspace(action: { type: string }, state: WorkspaceState): void {
  if (setActiveOrg.match(action)) {
    storeOrRemove(STORAGE_KEYS.ACTIVE_ORG, state.activeOrgId);
    removeStored(LAST_CHANNEL_KEY);
  } else if (setLastChannel.match(action)) {
    storeOrRemove(LAST_CHANNEL_KEY, state.lastChannelId);
  }
}
