// What each realtime event changes. One road: the parsed event is dispatched as one action (the store
// listener writes it to the offline database), then the cached lists of the response cache and the
// presence slice are changed through the shared list patches. Views only read those; they never see
// events.
//
// Applying an event twice leaves the same state (the patches are idempotent), and the user's own new
// message lands exactly where its send answer puts it, whichever of the two comes first.
import { cacheTags, pinnedListTags } from '../../core/cacheTags';
import { chatApi } from '../../core/chatApi';
import {
  countUnreadMessage,
  patchChannelMessages,
  patchMyChannels,
  patchPinned,
  patchThread,
  placeCreatedMessage,
  removeById,
  replaceById,
} from '../../core/listPatches';
import { channelGoneFor, type RealtimeEvent } from '../../core/realtimeEvents';
import type { Message } from '../../core/records';
import { realtimeEventReceived } from '../../state/realtimeActions';
import type { AppDispatch } from '../../state/store';
import {
  clearSlateUserEditing,
  clearTyping,
  clearTypingInThread,
  setUserStatus,
  slateSessionChanged,
  slateUserEditing,
  userTyping,
  userTypingInThread,
  userWentOffline,
  userWentOnline,
} from '../../state/presenceSlice';

/** Typing and slate-editing indications disappear this long after the last event that announced them. */
export const INDICATION_EXPIRY_MS = 4000;

export type EventDispatch = AppDispatch;

// ---- expiry timers ----

/**
 * Pending expiries of typing and slate-editing indications, by key ("chan:<channel>:<user>",
 * "thread:<thread>:<user>", "slate:<channel>:<user>"). They belong to one connection setup.
 */
export class ExpiryTimers {
  private readonly pending = new Map<string, { timer: ReturnType<typeof setTimeout>; expire: () => void }>();

  /** (Re)starts the expiry under `key`: `expire` runs `delayMs` after the last restart. */
  restart(key: string, expire: () => void, delayMs = INDICATION_EXPIRY_MS): void {
    const previous = this.pending.get(key);
    if (previous) clearTimeout(previous.timer);
    const timer = setTimeout(() => {
      this.pending.delete(key);
      expire();
    }, delayMs);
    this.pending.set(key, { timer, expire });
  }

  /**
   * Ends every pending indication now. Cancelling alone would leave the entries in the store with
   * nothing left to remove them ("… is typing" shown for good after a reconnect).
   */
  expireAll(): void {
    const entries = [...this.pending.values()];
    this.pending.clear();
    for (const { timer, expire } of entries) {
      clearTimeout(timer);
      try {
        expire();
      } catch {
        // One failing clear must not keep the others.
      }
    }
  }

  get size(): number {
    return this.pending.size;
  }
}

// ---- what other features are handed ----

export type NewMessageNotifier = (message: Message) => void;
export type OutboxSettler = (clientMsgId: string) => void;

// ---- handling ----

/** What the handling needs from the connection setup it runs under. */
export interface EventContext {
  dispatch: EventDispatch;
  orgId: string;
  /** The signed-in user's id. */
  myId: string | null;
  /** The channel of the open channel page (from the route), read when an event arrives. */
  currentChannelId: () => string | null;
  /** Ids of the user's channels in the organisation. */
  channelIds: readonly string[];
  timers: ExpiryTimers;
  /** The outbox's settle operation (the echo of the user's own message arrived). */
  settleOutboxEntry: OutboxSettler;
  /** The new-message notification check; it decides for itself, so it is given every created message. */
  notifyNewMessage?: NewMessageNotifier;
}

function quietly(step: () => void): void {
  try {
    step();
  } catch {
    // A failing hook must not stop the rest of the event's handling.
  }
}

function onMessageCreated(message: Message, ctx: EventContext): void {
  const { dispatch, orgId, myId } = ctx;
  const mine = myId !== null && message.author_id === myId;
  if (mine && message.client_msg_id) {
    const clientMsgId = message.client_msg_id;
    quietly(() => ctx.settleOutboxEntry(clientMsgId));
  }
  quietly(() => ctx.notifyNewMessage?.(message));
  dispatch(placeCreatedMessage(orgId, message, ctx.channelIds));
  // The open channel is marked read by the timeline, so it never collects unread messages.
  if (!mine && !message.parent_message_id && message.channel_id !== ctx.currentChannelId()) {
    dispatch(countUnreadMessage(orgId, message, myId));
  }
}

function onMessageChanged(type: RealtimeEvent['type'], message: Message, ctx: EventContext): void {
  const { dispatch, orgId } = ctx;
  dispatch(patchChannelMessages(orgId, message.channel_id, replaceById(message)));
  const parentId = message.parent_message_id;
  if (parentId && ctx.channelIds.includes(message.channel_id)) {
    dispatch(patchThread(orgId, message.channel_id, parentId, replaceById(message)));
  }
  if (type === 'message.pinned' || type === 'message.unpinned') {
    // Pinned lists have their own order; they fetch again rather than guess where a pin goes.
    dispatch(chatApi.util.invalidateTags(pinnedListTags(message.channel_id)));
  } else {
    dispatch(patchPinned(orgId, message.channel_id, replaceById(message)));
  }
}

/**
 * Handles one parsed event of the realtime stream. Never throws: a failure inside one event leaves
 * the next one unaffected.
 */
export function handleRealtimeEvent(event: RealtimeEvent, ctx: EventContext): void {
  const { dispatch, orgId, timers } = ctx;
  try {
    dispatch(realtimeEventReceived({ orgId, event }));
    switch (event.type) {
      case 'message.created':
        onMessageCreated(event.message, ctx);
        break;
      case 'message.updated':
      case 'message.pinned':
      case 'message.unpinned':
      case 'reaction.added':
      case 'reaction.removed':
        onMessageChanged(event.type, event.message, ctx);
        break;
      case 'message.deleted':
        if (!event.channelId) break;
        dispatch(patchChannelMessages(orgId, event.channelId, removeById(event.messageId)));
        dispatch(patchPinned(orgId, event.channelId, removeById(event.messageId)));
        break;
      case 'typing': {
        const { channelId, userId, threadId } = event;
        if (threadId) {
          dispatch(userTypingInThread({ threadId, userId }));
          timers.restart(`thread:${threadId}:${userId}`, () =>
            dispatch(clearTypingInThread({ threadId, userId })),
          );
        } else {
          dispatch(userTyping({ channelId, userId }));
          timers.restart(`chan:${channelId}:${userId}`, () => dispatch(clearTyping({ channelId, userId })));
        }
        break;
      }
      case 'code_session.editing': {
        const { channelId, userId, sessionId, title } = event;
        dispatch(slateUserEditing({ channelId, userId, sessionId, title }));
        timers.restart(`slate:${channelId}:${userId}`, () =>
          dispatch(clearSlateUserEditing({ channelId, userId })),
        );
        break;
      }
      case 'code_session.changed': {
        const { channelId, userId, sessionId, title } = event;
        dispatch(slateSessionChanged({ channelId, userId, sessionId, title }));
        break;
      }
      case 'code_session.created':
      case 'code_session.updated':
      case 'code_session.deleted':
      case 'code_session.archived':
        dispatch(
          chatApi.util.invalidateTags([
            cacheTags.codeSessionList(),
            ...(event.sessionId ? [cacheTags.codeSession(event.sessionId)] : []),
          ]),
        );
        break;
      case 'channel.created':
      case 'channel.updated':
      case 'channel.deleted':
      case 'channel.member_added':
      case 'channel.member_removed':
      case 'channel.member_updated':
        // The sidebar lets go of a channel taken away at once, without waiting for the list.
        if (channelGoneFor(event, ctx.myId)) dispatch(patchMyChannels(orgId, removeById(event.channelId)));
        dispatch(
          chatApi.util.invalidateTags([
            cacheTags.channelList(),
            cacheTags.browseChannels(),
            cacheTags.channel(event.channelId),
            cacheTags.channelMembers(event.channelId),
          ]),
        );
        break;
      case 'presence.online':
        dispatch(userWentOnline(event.userId));
        break;
      case 'presence.offline':
        dispatch(userWentOffline(event.userId));
        break;
      case 'presence.status':
        dispatch(setUserStatus({ userId: event.userId, emoji: event.emoji, text: event.text }));
        break;
    }
  } catch {
    // The stream goes on with the next event.
  }
}
