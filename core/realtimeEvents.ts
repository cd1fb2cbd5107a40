// The events of the realtime stream: their names, and the one parser that turns a frame into a typed
// event. Everything downstream (the offline database, the cached lists, presence) reads typed events
// only, so a payload is checked once, here.
import type { Message } from './records';

export const REALTIME_EVENT_TYPES = [
  'message.created',
  'message.updated',
  'message.pinned',
  'message.unpinned',
  'message.deleted',
  'reaction.added',
  'reaction.removed',
  'typing',
  'code_session.editing',
  'code_session.changed',
  'code_session.created',
  'code_session.updated',
  'code_session.deleted',
  'code_session.archived',
  'presence.online',
  'presence.offline',
  'presence.status',
  'channel.created',
  'channel.updated',
  'channel.deleted',
  'channel.member_added',
  'channel.member_removed',
  'channel.member_updated',
] as const;
export type RealtimeEventType = (typeof REALTIME_EVENT_TYPES)[number];

/** Events whose payload is the whole message after the change. */
export const MESSAGE_CHANGE_EVENTS = [
  'message.updated',
  'message.pinned',
  'message.unpinned',
  'reaction.added',
  'reaction.removed',
] as const;
export type MessageChangeEventType = (typeof MESSAGE_CHANGE_EVENTS)[number];

/** Events that change a channel's slate list. */
export const SLATE_LIST_EVENTS = [
  'code_session.created',
  'code_session.updated',
  'code_session.deleted',
  'code_session.archived',
] as const;
export type SlateListEventType = (typeof SLATE_LIST_EVENTS)[number];

/** Events that change a channel or its members: the lists that show them fetch again. */
export const CHANNEL_CHANGE_EVENTS = [
  'channel.created',
  'channel.updated',
  'channel.deleted',
  'channel.member_added',
  'channel.member_removed',
  'channel.member_updated',
] as const;
export type ChannelChangeEventType = (typeof CHANNEL_CHANGE_EVENTS)[number];

/** Whether a channel event takes the channel away from the user: it was deleted, or the user removed. */
export function channelGoneFor(
  event: RealtimeEvent,
  myId: string | null,
): event is Extract<RealtimeEvent, { type: ChannelChangeEventType }> {
  return (
    event.type === 'channel.deleted' ||
    (event.type === 'channel.member_removed' && myId !== null && event.userId === myId)
  );
}

export type RealtimeEvent =
  | { type: 'message.created'; message: Message }
  | { type: MessageChangeEventType; message: Message }
  /** Without a channel the event still removes the message from the offline database. */
  | { type: 'message.deleted'; channelId: string | null; messageId: string }
  | { type: 'typing'; channelId: string; userId: string; threadId: string | null }
  | {
      type: 'code_session.editing' | 'code_session.changed';
      channelId: string;
      userId: string;
      sessionId: string;
      title: string;
    }
  | { type: SlateListEventType; sessionId: string | null }
  | { type: 'presence.online' | 'presence.offline'; userId: string }
  | { type: 'presence.status'; userId: string; emoji: string | null; text: string | null }
  /** `userId`: the member a membership event is about (null for the channel's own events). */
  | { type: ChannelChangeEventType; channelId: string; userId: string | null };

// The union above names exactly the listed events (the compiler checks both directions).
type SameNames<A, B> = [A] extends [B] ? ([B] extends [A] ? true : never) : never;
const namesAgree: SameNames<RealtimeEvent['type'], RealtimeEventType> = true;
void namesAgree;

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function nullableText(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function asRecord(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

function includes<T extends string>(list: readonly T[], value: string): value is T {
  return (list as readonly string[]).includes(value);
}

/** A payload that can stand for a message: at least its id and its channel. The record travels whole. */
function asMessage(data: Record<string, unknown> | null): Message | null {
  return data && text(data.id) && text(data.channel_id) ? (data as unknown as Message) : null;
}

/**
 * Parses one frame (its text, or the decoded JSON value). Unknown types, and events lacking the fields
 * their handling reads, yield null.
 */
export function parseRealtimeEvent(frame: unknown): RealtimeEvent | null {
  let value = frame;
  if (typeof frame === 'string') {
    try {
      value = JSON.parse(frame);
    } catch {
      return null;
    }
  }
  const envelope = asRecord(value);
  const type = envelope?.type;
  if (!envelope || typeof type !== 'string') return null;
  const data = asRecord(envelope.data);
  const channelId = text(envelope.channel_id);

  if (type === 'message.created' || includes(MESSAGE_CHANGE_EVENTS, type)) {
    const message = asMessage(data);
    return message ? { type, message } : null;
  }
  if (type === 'message.deleted') {
    const messageId = text(data?.message_id);
    return messageId ? { type, channelId, messageId } : null;
  }
  if (type === 'typing') {
    const userId = text(data?.user_id);
    return channelId && userId ? { type, channelId, userId, threadId: text(data?.thread_id) } : null;
  }
  if (type === 'code_session.editing' || type === 'code_session.changed') {
    const userId = text(data?.user_id);
    const sessionId = text(data?.session_id);
    if (!channelId || !userId || !sessionId) return null;
    return { type, channelId, userId, sessionId, title: nullableText(data?.title) ?? '' };
  }
  if (includes(SLATE_LIST_EVENTS, type)) return { type, sessionId: text(data?.session_id) };
  if (type === 'presence.online' || type === 'presence.offline') {
    const userId = text(data?.user_id);
    return userId ? { type, userId } : null;
  }
  if (includes(CHANNEL_CHANGE_EVENTS, type))
    return channelId ? { type, channelId, userId: text(data?.user_id) } : null;
  if (type === 'presence.status') {
    const userId = text(data?.user_id);
    return userId
      ? { type, userId, emoji: nullableText(data?.emoji), text: nullableText(data?.status_text) }
      : null;
  }
  return null;
}
