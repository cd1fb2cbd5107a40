// What each realtime event changes: the offline database first, then the cached lists of the
// response cache and the presence slice of the store. Views only read those; they never see events.
//
// Every rule is written so that applying an event twice leaves the same state: top-level messages
// are de-duplicated by id before being put first, replies are appended only when absent, and
// replacements only replace what is already there.
import { current, isDraft } from '@reduxjs/toolkit';
import { mentionsUser } from '../core/bodyTokens';
import { chatApi } from '../core/chatApi';
import type { Channel, Message } from '../core/records';
import { chatDb } from '../state/db';
import { applyRealtimeEventToCache } from '../state/offlineCache';
import { outboxRemoved } from '../state/outboxSlice';
import type { AppDispatch } from '../state/store';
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
} from '../state/presenceSlice';

/** Typing and slate-editing indications disappear this long after the last event that announced them. */
export const INDICATION_EXPIRY_MS = 4000;

export type EventDispatch = AppDispatch;

/** One frame of the realtime stream, as parsed; every field is checked before it is used. */
export interface RealtimeEvent {
  type?: unknown;
  channel_id?: unknown;
  data?: unknown;
}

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

// ---- hooks filled by other features ----

export type NewMessageNotifier = (message: Message) => void;
export type OutboxSettler = (clientMsgId: string) => void;

let newMessageNotifier: NewMessageNotifier | null = null;
let outboxSettler: OutboxSettler | null = null;

/**
 * Installs the new-message notification check; it is handed every created message (the user's own
 * and replies included) and decides for itself. `null` removes it.
 */
export function setNewMessageNotifier(notifier: NewMessageNotifier | null): void {
  newMessageNotifier = notifier;
}

/**
 * Installs the outbox's own settle operation. Until one is installed, echoes settle entries
 * directly in the offline database (`settleEchoedOutboxEntry`). `null` removes it.
 */
export function setOutboxSettler(settler: OutboxSettler | null): void {
  outboxSettler = settler;
}

/**
 * The echo of the user's own message arrived: its outbox entry is deleted with its files unless it
 * is being sent right now (the running send finishes it). Never fails.
 */
export async function settleEchoedOutboxEntry(clientMsgId: string, dispatch: EventDispatch): Promise<void> {
  try {
    const db = chatDb();
    const removed = await db.transaction('rw', db.outbox, db.outboxFiles, async () => {
      const entry = await db.outbox.get(clientMsgId);
      if (!entry || entry.status === 'sending') return null;
      await db.outboxFiles.where('client_msg_id').equals(clientMsgId).delete();
      await db.outbox.delete(clientMsgId);
      return entry;
    });
    if (removed) dispatch(outboxRemoved({ client_msg_id: clientMsgId, channel_id: removed.channel_id }));
  } catch {
    // The entry stays; the outbox sends it again and the service de-duplicates by client_msg_id.
  }
}

// ---- list patches ----

type ListChange<T> = (list: readonly T[]) => readonly T[];

function plain<T>(value: T): T {
  return isDraft(value) ? (current(value as never) as T) : value;
}

/**
 * Changes the channel's cached message list (only when cached). A change that returns the same list
 * changes nothing; otherwise the items are replaced and the page's other fields stay.
 */
export function patchChannelMessages(
  orgId: string,
  channelId: string,
  change: ListChange<Message>,
): (dispatch: EventDispatch) => void {
  return (dispatch) => {
    dispatch(
      chatApi.util.updateQueryData('listMessages', { orgId, channelId }, (page) => {
        const items = plain(page.items);
        const next = change(items);
        if (next !== items) page.items = next as Message[];
      }),
    );
  };
}

/** Changes the cached thread of `parentId` under each of the given channels (the reply's own channel holds it). */
export function patchThread(
  orgId: string,
  channelIds: readonly string[],
  parentId: string,
  change: ListChange<Message>,
): (dispatch: EventDispatch) => void {
  return (dispatch) => {
    for (const channelId of channelIds) {
      dispatch(
        chatApi.util.updateQueryData('getThread', { orgId, channelId, messageId: parentId }, (replies) => {
          const list = plain(replies);
          const next = change(list);
          if (next !== list) return next as Message[];
        }),
      );
    }
  };
}

/** Changes the organisation's cached channel list (only when cached). */
export function patchMyChannels(
  orgId: string,
  change: ListChange<Channel>,
): (dispatch: EventDispatch) => void {
  return (dispatch) => {
    dispatch(
      chatApi.util.updateQueryData('listMyChannels', { orgId }, (channels) => {
        const list = plain(channels);
        const next = change(list);
        if (next !== list) return next as Channel[];
      }),
    );
  };
}

/** Changes the channel's cached pinned list (only when cached). */
function patchPinned(orgId: string, channelId: string, change: ListChange<Message>) {
  return (dispatch: EventDispatch) => {
    dispatch(
      chatApi.util.updateQueryData('listPinnedMessages', { orgId, channelId }, (pinned) => {
        const list = plain(pinned);
        const next = change(list);
        if (next !== list) return next as Message[];
      }),
    );
  };
}

// Pure list changes; each returns the list itself when there is nothing to change.

/** Puts `message` first, dropping any older copy. */
export function putFirst(message: Message): ListChange<Message> {
  return (items) => (items[0] === message ? items : [message, ...items.filter((m) => m.id !== message.id)]);
}

/** Appends `message` unless an item with its id is there. */
export function appendIfAbsent(message: Message): ListChange<Message> {
  return (items) => (items.some((m) => m.id === message.id) ? items : [...items, message]);
}

/** Replaces the item with `message`'s id by `message`; never adds it. */
export function replaceById(message: Message): ListChange<Message> {
  return (items) => {
    const index = items.findIndex((m) => m.id === message.id);
    if (index < 0 || items[index] === message) return items;
    const next = items.slice();
    next[index] = message;
    return next;
  };
}

export function removeById(id: string): ListChange<Message> {
  return (items) => (items.some((m) => m.id === id) ? items.filter((m) => m.id !== id) : items);
}

/** Counts a reply by someone else on its parent. */
export function countReply(parentId: string, reply: Message): ListChange<Message> {
  return (items) => {
    const index = items.findIndex((m) => m.id === parentId);
    if (index < 0) return items;
    const parent = items[index]!;
    const next = items.slice();
    next[index] = {
      ...parent,
      reply_count: (parent.reply_count ?? 0) + 1,
      thread_last_reply_at: reply.created_at,
    };
    return next;
  };
}

/** Raises the unread counter (and the mention mark) of the message's channel. */
export function countUnread(message: Message, myId: string | null): ListChange<Channel> {
  return (channels) => {
    const index = channels.findIndex((c) => c.id === message.channel_id);
    if (index < 0) return channels;
    const channel = channels[index]!;
    const next = channels.slice();
    next[index] = {
      ...channel,
      unread_count: (channel.unread_count ?? 0) + 1,
      has_unread_mention:
        channel.has_unread_mention === true ||
        (typeof message.body === 'string' && mentionsUser(message.body, myId)),
    };
    return next;
  };
}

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
  /** Defaults: the installed settler, else `settleEchoedOutboxEntry`. */
  settleOutboxEntry?: OutboxSettler;
  /** Default: the installed notifier, else nothing. */
  notifyNewMessage?: NewMessageNotifier;
}

const MESSAGE_REPLACEMENTS = new Set([
  'message.updated',
  'message.pinned',
  'message.unpinned',
  'reaction.added',
  'reaction.removed',
]);

const SLATE_LIST_CHANGES = new Set([
  'code_session.created',
  'code_session.updated',
  'code_session.deleted',
  'code_session.archived',
]);

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function asRecord(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

/** A payload that can stand for a message: at least its id and channel. */
function asMessage(data: Record<string, unknown> | null): Message | null {
  return data && text(data.id) && text(data.channel_id) ? (data as unknown as Message) : null;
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
  const clientMsgId = text(message.client_msg_id);
  if (mine && clientMsgId) {
    quietly(() => {
      const settle =
        ctx.settleOutboxEntry ??
        outboxSettler ??
        ((id: string) => void settleEchoedOutboxEntry(id, dispatch));
      settle(clientMsgId);
    });
  }
  quietly(() => (ctx.notifyNewMessage ?? newMessageNotifier)?.(message));

  const parentId = text(message.parent_message_id);
  if (parentId) {
    // The sending path counts the user's own replies.
    if (!mine) dispatch(patchChannelMessages(orgId, message.channel_id, countReply(parentId, message)));
    dispatch(patchThread(orgId, ctx.channelIds, parentId, appendIfAbsent(message)));
    return;
  }
  dispatch(patchChannelMessages(orgId, message.channel_id, putFirst(message)));
  // The open channel is marked read by the timeline, so it never collects unread messages.
  if (!mine && message.channel_id !== ctx.currentChannelId()) {
    dispatch(patchMyChannels(orgId, countUnread(message, myId)));
  }
}

function onMessageReplaced(type: string, message: Message, ctx: EventContext): void {
  const { dispatch, orgId } = ctx;
  const replace = replaceById(message);
  dispatch(patchChannelMessages(orgId, message.channel_id, replace));
  const parentId = text(message.parent_message_id);
  if (parentId) dispatch(patchThread(orgId, ctx.channelIds, parentId, replace));
  if (type === 'message.pinned' || type === 'message.unpinned') {
    // Pinned lists have their own order; they fetch again rather than guess where a pin goes.
    dispatch(
      chatApi.util.invalidateTags([
        { type: 'Message', id: `PINNED-${message.channel_id}` },
        { type: 'Message', id: 'PINNED-ALL' },
      ]),
    );
  } else {
    dispatch(patchPinned(orgId, message.channel_id, replace));
  }
}

function onTyping(channelId: string | null, data: Record<string, unknown> | null, ctx: EventContext): void {
  const userId = text(data?.user_id);
  if (!channelId || !userId) return;
  const { dispatch, timers } = ctx;
  const threadId = text(data?.thread_id);
  if (threadId) {
    dispatch(userTypingInThread({ threadId, userId }));
    timers.restart(`thread:${threadId}:${userId}`, () => dispatch(clearTypingInThread({ threadId, userId })));
  } else {
    dispatch(userTyping({ channelId, userId }));
    timers.restart(`chan:${channelId}:${userId}`, () => dispatch(clearTyping({ channelId, userId })));
  }
}

function slateActivity(channelId: string | null, data: Record<string, unknown> | null) {
  const userId = text(data?.user_id);
  const sessionId = text(data?.session_id);
  if (!channelId || !userId || !sessionId) return null;
  const title = typeof data?.title === 'string' ? data.title : '';
  return { channelId, userId, sessionId, title };
}

function nullableText(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

/**
 * Handles one parsed frame of the realtime stream: writes it to the offline database, then applies
 * its type's changes. Never throws: a failure inside one event leaves the next one unaffected.
 */
export function handleRealtimeEvent(event: RealtimeEvent, ctx: EventContext): void {
  try {
    applyRealtimeEventToCache(ctx.orgId, event);
    const type = event?.type;
    if (typeof type !== 'string') return;
    const data = asRecord(event.data);
    const channelId = text(event.channel_id);
    const { dispatch } = ctx;

    if (type === 'message.created') {
      const message = asMessage(data);
      if (message) onMessageCreated(message, ctx);
    } else if (MESSAGE_REPLACEMENTS.has(type)) {
      const message = asMessage(data);
      if (message) onMessageReplaced(type, message, ctx);
    } else if (type === 'message.deleted') {
      const messageId = text(data?.message_id);
      if (!channelId || !messageId) return;
      dispatch(patchChannelMessages(ctx.orgId, channelId, removeById(messageId)));
      dispatch(patchPinned(ctx.orgId, channelId, removeById(messageId)));
    } else if (type === 'typing') {
      onTyping(channelId, data, ctx);
    } else if (type === 'code_session.editing') {
      const activity = slateActivity(channelId, data);
      if (!activity) return;
      dispatch(slateUserEditing(activity));
      const { userId } = activity;
      ctx.timers.restart(`slate:${activity.channelId}:${userId}`, () =>
        dispatch(clearSlateUserEditing({ channelId: activity.channelId, userId })),
      );
    } else if (type === 'code_session.changed') {
      const activity = slateActivity(channelId, data);
      if (activity) dispatch(slateSessionChanged(activity));
    } else if (SLATE_LIST_CHANGES.has(type)) {
      const sessionId = text(data?.session_id);
      dispatch(
        chatApi.util.invalidateTags([
          { type: 'CodeSession', id: 'LIST' },
          ...(sessionId ? [{ type: 'CodeSession' as const, id: sessionId }] : []),
        ]),
      );
    } else if (type === 'presence.online' || type === 'presence.offline') {
      const userId = text(data?.user_id);
      if (userId) dispatch(type === 'presence.online' ? userWentOnline(userId) : userWentOffline(userId));
    } else if (type === 'presence.status') {
      const userId = text(data?.user_id);
      if (userId) {
        dispatch(
          setUserStatus({ userId, emoji: nullableText(data?.emoji), text: nullableText(data?.status_text) }),
        );
      }
    }
  } catch {
    // The stream goes on with the next event.
  }
}
