import type { Message } from '../../core/records';

/** The search runs this long after the last keystroke. */
export const SEARCH_DELAY_MS = 300;
export const MIN_QUERY_LENGTH = 2;

/** Whether a (trimmed) query is long enough to be searched; characters, not UTF-16 units. */
export function searchable(query: string): boolean {
  return Array.from(query).length >= MIN_QUERY_LENGTH;
}

/**
 * Where a result leads: its channel with the message to jump to. A reply is not in the channel's
 * timeline, so it leads to its thread's first message, which is.
 */
export function hitTarget(message: Pick<Message, 'id' | 'channel_id' | 'parent_message_id'>): string {
  const shown = message.parent_message_id || message.id;
  return `/chat/${message.channel_id}?m=${encodeURIComponent(shown)}`;
}
