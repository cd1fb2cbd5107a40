// Who is online, custom statuses, who is typing and who is editing which slate. Filled while a
// realtime connection is open; never persisted.
import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import type { PresenceStatus } from '../core/records';

export interface UserStatus {
  emoji: string | null;
  text: string | null;
}

export interface SlateEditing {
  sessionId: string;
  title: string;
}

export interface SlateChange {
  sessionId: string;
  title: string;
  userId: string;
}

export interface PresenceState {
  onlineUserIds: string[];
  statusByUserId: Record<string, UserStatus>;
  typingByChannel: Record<string, string[]>;
  typingByThread: Record<string, string[]>;
  slateEditingByChannel: Record<string, Record<string, SlateEditing>>;
  slateChangesByChannel: Record<string, Record<string, SlateChange>>;
}

const initialState: PresenceState = {
  onlineUserIds: [],
  statusByUserId: {},
  typingByChannel: {},
  typingByThread: {},
  slateEditingByChannel: {},
  slateChangesByChannel: {},
};

function addUnique(lists: Record<string, string[]>, key: string, userId: string): void {
  const list = (lists[key] ??= []);
  if (!list.includes(userId)) list.push(userId);
}

function remove(lists: Record<string, string[]>, key: string, userId: string): void {
  const list = lists[key];
  if (list) lists[key] = list.filter((id) => id !== userId);
}

export const presenceSlice = createSlice({
  name: 'presence',
  initialState,
  reducers: {
    setOnlineUsers(state, action: PayloadAction<string[]>) {
      state.onlineUserIds = [...new Set(action.payload)];
    },
    setUserStatuses(state, action: PayloadAction<PresenceStatus[]>) {
      state.statusByUserId = {};
      for (const entry of action.payload) {
        if (!entry.user_id || !(entry.emoji || entry.status_text)) continue;
        state.statusByUserId[entry.user_id] = { emoji: entry.emoji ?? null, text: entry.status_text ?? null };
      }
    },
    setUserStatus(
      state,
      action: PayloadAction<{ userId: string; emoji: string | null; text: string | null }>,
    ) {
      const { userId, emoji, text } = action.payload;
      if (emoji || text) state.statusByUserId[userId] = { emoji: emoji ?? null, text: text ?? null };
      else delete state.statusByUserId[userId];
    },
    userWentOnline(state, action: PayloadAction<string>) {
      if (!state.onlineUserIds.includes(action.payload)) state.onlineUserIds.push(action.payload);
    },
    userWentOffline(state, action: PayloadAction<string>) {
      state.onlineUserIds = state.onlineUserIds.filter((id) => id !== action.payload);
    },
    userTyping(state, action: PayloadAction<{ channelId: string; userId: string }>) {
      addUnique(state.typingByChannel, action.payload.channelId, action.payload.userId);
    },
    clearTyping(state, action: PayloadAction<{ channelId: string; userId: string }>) {
      remove(state.typingByChannel, action.payload.channelId, action.payload.userId);
    },
    userTypingInThread(state, action: PayloadAction<{ threadId: string; userId: string }>) {
      addUnique(state.typingByThread, action.payload.threadId, action.payload.userId);
    },
    clearTypingInThread(state, action: PayloadAction<{ threadId: string; userId: string }>) {
      remove(state.typingByThread, action.payload.threadId, action.payload.userId);
    },
    slateUserEditing(
      state,
      action: PayloadAction<{ channelId: string; userId: string; sessionId: string; title: string }>,
    ) {
      const { channelId, userId, sessionId, title } = action.payload;
      (state.slateEditingByChannel[channelId] ??= {})[userId] = { sessionId, title };
      // The editor is looking at the slate now, so their own change notice is stale.
      const changes = state.slateChangesByChannel[channelId];
      if (changes?.[sessionId]?.userId === userId) delete changes[sessionId];
    },
    clearSlateUserEditing(state, action: PayloadAction<{ channelId: string; userId: string }>) {
      const editing = state.slateEditingByChannel[action.payload.channelId];
      if (editing) delete editing[action.payload.userId];
    },
    slateSessionChanged(
      state,
      action: PayloadAction<{ channelId: string; sessionId: string; title: string; userId: string }>,
    ) {
      const { channelId, sessionId, title, userId } = action.payload;
      (state.slateChangesByChannel[channelId] ??= {})[sessionId] = { sessionId, title, userId };
    },
    clearSlateSession(state, action: PayloadAction<{ channelId: string; sessionId: string }>) {
      const { channelId, sessionId } = action.payload;
      const changes = state.slateChangesByChannel[channelId];
      if (changes) delete changes[sessionId];
      const editing = state.slateEditingByChannel[channelId];
      if (editing) {
        for (const [userId, entry] of Object.entries(editing))
          if (entry.sessionId === sessionId) delete editing[userId];
      }
    },
  },
});

export const {
  setOnlineUsers,
  setUserStatuses,
  setUserStatus,
  userWentOnline,
  userWentOffline,
  userTyping,
  clearTyping,
  userTypingInThread,
  clearTypingInThread,
  slateUserEditing,
  clearSlateUserEditing,
  slateSessionChanged,
  clearSlateSession,
} = presenceSlice.actions;
