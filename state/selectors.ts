// Selectors that screens and features share, so that no view spells out the shape of the store.
import { createSelector } from '@reduxjs/toolkit';
import type { OutboxEntry, User } from '../core/records';
import type { RootState } from './store';
import type { UserStatus } from './presenceSlice';
import type { NotificationSound } from './settingsSlice';

export const selectMe = (state: RootState): User | null => state.auth.user;
export const selectMyId = (state: RootState): string | null => state.auth.user?.id ?? null;
export const selectIsAuthenticated = (state: RootState): boolean => state.auth.isAuthenticated;
export const selectBootstrapped = (state: RootState): boolean => state.auth.bootstrapped;
export const selectActiveOrgId = (state: RootState): string | null => state.workspace.activeOrgId;
export const selectRunInBackground = (state: RootState): boolean => state.settings.runInBackground;
export const selectNotificationsEnabled = (state: RootState): boolean => state.settings.notificationsEnabled;
export const selectNotificationSound = (state: RootState): NotificationSound =>
  state.settings.notificationSound;

export const selectOnlineUserIds = (state: RootState): readonly string[] => state.presence.onlineUserIds;

export const selectIsOnline = (state: RootState, userId: string | null | undefined): boolean =>
  !!userId && state.presence.onlineUserIds.includes(userId);

export const selectUserStatus = (state: RootState, userId: string): UserStatus | undefined =>
  state.presence.statusByUserId[userId];

const NO_IDS: readonly string[] = [];

/** One channel's outbox entries, oldest first; the same array while they don't change. */
export const selectChannelOutbox = createSelector(
  [
    (state: RootState, channelId: string) => state.outbox.idsByChannel[channelId] ?? NO_IDS,
    (state: RootState) => state.outbox.byId,
  ],
  (ids, byId): OutboxEntry[] => ids.map((id) => byId[id]).filter((entry): entry is OutboxEntry => !!entry),
);
