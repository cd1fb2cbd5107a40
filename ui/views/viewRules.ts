// Rules shared by the directory, pinned, drafts and search views.
import { format, isSameDay, isValid, subDays } from 'date-fns';
import type { Message } from '../../core/records';

/**
 * A message body as one line of plain text: code backticks, "*", "_", ">", "#" and "~" go, slate
 * cards go, mentions read "@mention", white space collapses.
 */
export function plainPreview(body: string | null | undefined): string {
  return (body ?? '')
    .replace(/\[code-session:[0-9a-fA-F-]+\]/g, '')
    .replace(/@\{[^}]*\}/g, '@mention')
    .replace(/[`*_>#~]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

function dateOf(iso: string | null | undefined): Date | null {
  if (!iso) return null;
  const date = new Date(iso);
  return isValid(date) ? date : null;
}

/** 3:07 PM */
export function timeOfDay(iso: string | null | undefined): string {
  const date = dateOf(iso);
  return date ? format(date, 'h:mm a') : '';
}

/** Mar 3 */
export function shortDate(iso: string | null | undefined): string {
  const date = dateOf(iso);
  return date ? format(date, 'MMM d') : '';
}

/** "Today", "Yesterday", or the weekday with the date: Monday, March 3. */
export function dayHeading(iso: string, now: Date = new Date()): string {
  const date = dateOf(iso);
  if (!date) return '';
  if (isSameDay(date, now)) return 'Today';
  if (isSameDay(date, subDays(now, 1))) return 'Yesterday';
  return format(date, 'EEEE, MMMM d');
}

/** Whether two timestamps fall on the same local calendar day. */
export function sameDay(a: string, b: string): boolean {
  const x = dateOf(a);
  const y = dateOf(b);
  return !!x && !!y && isSameDay(x, y);
}

/** Text search of the views: the trimmed, lower-cased query inside any of the fields. */
export function matchesQuery(query: string, fields: readonly (string | null | undefined)[]): boolean {
  const needle = query.trim().toLowerCase();
  return !needle || fields.some((field) => !!field && field.toLowerCase().includes(needle));
}

/**
 * The address that shows a message: its channel with "?m=" and the message to jump to. A reply is
 * not in the channel's timeline, so it leads to the first message of its thread, which is.
 */
export function messagePath(message: Pick<Message, 'id' | 'channel_id' | 'parent_message_id'>): string {
  const shown = message.parent_message_id || message.id;
  return `/chat/${message.channel_id}?m=${encodeURIComponent(shown)}`;
}
