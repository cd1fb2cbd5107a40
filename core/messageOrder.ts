// Order rules for messages and channels. Timestamps are fixed-width ISO 8601 text and compare as text.

import type { Channel, Message, NotificationPref, OutboxEntry } from './records';

type Ordered = Pick<Message, 'id' | 'created_at'>;

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Newest first: `created_at` descending, ties broken by `id` descending. */
export function compareNewestFirst(a: Ordered, b: Ordered): number {
  return compareText(b.created_at ?? '', a.created_at ?? '') || compareText(b.id, a.id);
}

/** Oldest first (thread replies). */
export function compareOldestFirst(a: Ordered, b: Ordered): number {
  return -compareNewestFirst(a, b);
}

/** Outbox entries in sending order: `created_at` ascending, ties by `client_msg_id`. */
export function compareOutboxOldestFirst(
  a: Pick<OutboxEntry, 'created_at' | 'client_msg_id'>,
  b: Pick<OutboxEntry, 'created_at' | 'client_msg_id'>,
): number {
  return compareText(a.created_at ?? '', b.created_at ?? '') || compareText(a.client_msg_id, b.client_msg_id);
}

export function sortNewestFirst<T extends Ordered>(messages: readonly T[]): T[] {
  return [...messages].sort(compareNewestFirst);
}

/** The activity time of a channel: `last_message_at`, else `created_at`. */
export function channelActivity(channel: Pick<Channel, 'last_message_at' | 'created_at'>): string {
  return channel.last_message_at || channel.created_at || '';
}

/** Most recently active channel first. */
export function compareChannelsByActivity(
  a: Pick<Channel, 'last_message_at' | 'created_at'>,
  b: Pick<Channel, 'last_message_at' | 'created_at'>,
): number {
  return compareText(channelActivity(b), channelActivity(a));
}

/** A channel's notification preference; missing or unknown values mean "all". */
export function channelNotificationPref(channel: Pick<Channel, 'notification_pref'>): NotificationPref {
  const pref = channel.notification_pref;
  return pref === 'mentions' || pref === 'none' ? pref : 'all';
}
