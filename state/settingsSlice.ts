// Chat settings of this device, kept as one JSON object in the local key-value store.
import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { STORAGE_KEYS } from '../core/config';
import { readStored, writeStored } from '../core/keyValueStore';

export type NotificationSound = 'ping' | 'pop' | 'knock' | 'off';

export interface SettingsState {
  notificationsEnabled: boolean;
  notificationSound: NotificationSound;
  runInBackground: boolean;
  /** Fields written by other versions of the app are carried along. */
  [key: string]: unknown;
}

export const DEFAULT_SETTINGS: SettingsState = {
  notificationsEnabled: true,
  notificationSound: 'ping',
  runInBackground: true,
};

/** The defaults overlaid with the stored object; anything that is not a JSON object counts as nothing. */
export function parseSettings(text: string | null): SettingsState {
  if (!text) return { ...DEFAULT_SETTINGS };
  try {
    const stored: unknown = JSON.parse(text);
    if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
      return { ...DEFAULT_SETTINGS, ...(stored as Record<string, unknown>) };
    }
  } catch {
    // Unreadable settings fall back to the defaults.
  }
  return { ...DEFAULT_SETTINGS };
}

export const settingsSlice = createSlice({
  name: 'settings',
  initialState: () => parseSettings(readStored(STORAGE_KEYS.CHAT_SETTINGS)),
  reducers: {
    setNotificationsEnabled(state, action: PayloadAction<boolean>) {
      state.notificationsEnabled = action.payload;
    },
    setNotificationSound(state, action: PayloadAction<NotificationSound>) {
      state.notificationSound = action.payload;
    },
    setRunInBackground(state, action: PayloadAction<boolean>) {
      state.runInBackground = action.payload;
    },
  },
});

export const { setNotificationsEnabled, setNotificationSound, setRunInBackground } = settingsSlice.actions;

/** Writes the whole settings object after each of the slice's actions; a failing write is ignored. */
export function persistSettings(action: { type: string }, state: SettingsState): void {
  if (!action.type.startsWith(`${settingsSlice.name}/`)) return;
  try {
    writeStored(STORAGE_KEYS.CHAT_SETTINGS, JSON.stringify(state));
  } catch {
    // The setting still applies for this run.
  }
}
