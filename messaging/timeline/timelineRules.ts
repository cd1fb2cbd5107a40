// The rules of the message timeline that do not depend on the screen: grouping, day separators, the
// unread divider, pending rows, the older-page cursor and the stick-to-bottom test.
import { format, formatDistanceStrict } from 'date-fns';
import type { MessageCursor } from '../../core/messagePages';
import type { Message, OutboxEntry } from '../../core/records';

/** Two messages of one author closer than this (strictly) form a group. */
export const GROUPING_WINDOW_MS = 300_000;
/** The view follows new messages while it is closer than this (strictly) to the bottom. */
export const STICK_TO_BOTTOM_PX = 120;
/** The next older page is asked for when the top comes this close above the visible area. */
export const PRELOAD_MARGIN_PX = 200;
/**
 * While the view follows new messages at the bottom, the loaded list is cut back to the newest
 * LIVE_ROWS_KEPT once it holds more than LIVE_ROWS_MAX: a channel left open under live traffic keeps a
 * bounded number of rows in memory and on the page (scrolling up pages the rest back in).
 */
export const LIVE_ROWS_MAX = 200;
export const LIVE_ROWS_KEPT = 100;
export const TIMELINE_PLACEHOLDER_ROWS = 8;
export const THREAD_PLACEHOLDER_ROWS = 3;
export const THREAD_SUMMARY_AVATARS = 5;

function time(iso: string): number {
  return new Date(iso).getTime();
}

/** Whether two timestamps fall on the same calendar day in local time. */
export function sameLocalDay(a: string, b: string): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

/** The day separator's label: full weekday, full month and day, no year ("Tuesday, March 4"). */
export function dayLabel(iso: string): string {
  return format(new Date(iso), 'EEEE, MMMM d');
}

/** The time in a full row's header ("3:07 PM"). */
export function headerTime(iso: string): string {
  return format(new Date(iso), 'h:mm a');
}

/** The time in a compact row's gutter ("3:07"). */
export function gutterTime(iso: string): string {
  return format(new Date(iso), 'h:mm');
}

/** "Last reply 5 minutes ago": whole units, with the suffix. */
export function lastReplyText(iso: string, now: Date = new Date()): string {
  const then = new Date(iso);
  // A reply stamped a little ahead of this device's clock still reads as just now.
  const safe = then.getTime() > now.getTime() ? now : then;
  return `Last reply ${formatDistanceStrict(safe, now, { addSuffix: true, roundingMethod: 'floor' })}`;
}

/** "1 reply", "2 replies". */
export function replyCountText(count: number): string {
  return `${count} ${count === 1 ? 'reply' : 'replies'}`;
}

/**
 * The index (in oldest-first order) of the first unread message: n − count when 0 < count ≤ n.
 * With more unread messages than loaded ones the start of the unread run is unknown: no divider.
 */
export function unreadIndex(unreadCount: number, loaded: number): number | null {
  return unreadCount > 0 && unreadCount <= loaded ? loaded - unreadCount : null;
}

/** The id of the first unread message of a list (newest first), by the rule above. */
export function firstUnreadId(newestFirst: readonly Message[], unreadCount: number): string | null {
  const index = unreadIndex(unreadCount, newestFirst.length);
  return index === null ? null : newestFirst[newestFirst.length - 1 - index]!.id;
}

export interface TimelineRow {
  message: Message;
  /** Drawn without the author line: same author as the previous message, same day, within the window. */
  compact: boolean;
  /** The day separator's label when the message starts a new local day. */
  daySeparator: string | null;
  /** The "New messages" divider goes above this row. */
  unreadDivider: boolean;
}

/**
 * The rows of the timeline, oldest first, from the cached list (newest first), with the unread
 * divider above the message `dividerId`. The divider does not break a group.
 */
export function timelineRows(newestFirst: readonly Message[], dividerId: string | null): TimelineRow[] {
  const messages = [...newestFirst].reverse();
  return messages.map((message, index) => {
    const previous = index > 0 ? messages[index - 1] : undefined;
    const newDay = !previous || !sameLocalDay(previous.created_at, message.created_at);
    const compact =
      !newDay &&
      !!previous &&
      previous.author_id === message.author_id &&
      time(message.created_at) - time(previous.created_at) < GROUPING_WINDOW_MS;
    return {
      message,
      compact,
      daySeparator: newDay ? dayLabel(message.created_at) : null,
      unreadDivider: message.id === dividerId,
    };
  });
}

/**
 * The outbox entries drawn as pending rows under a list: those of the given thread (or top-level
 * ones when `parentMessageId` is null) whose service copy is not in the list yet.
 */
export function selectPendingEntries(
  entries: readonly OutboxEntry[],
  shown: readonly Pick<Message, 'client_msg_id'>[],
  parentMessageId: string | null,
): OutboxEntry[] {
  const delivered = new Set<string>();
  for (const message of shown) if (message.client_msg_id) delivered.add(message.client_msg_id);
  // An entry whose message was sent stays for the files it still holds.
  return entries.filter(
    (entry) =>
      (entry.parent_message_id ?? null) === parentMessageId &&
      (!!entry.sent_message_id || !delivered.has(entry.client_msg_id)),
  );
}

/**
 * Whether each pending row is compact: the row before it (the newest service message for the first,
 * the previous pending row otherwise) is the user's own, on the same local day and less than the
 * grouping window older.
 */
export function pendingCompactFlags(
  pending: readonly Pick<OutboxEntry, 'created_at'>[],
  newestMessage: Pick<Message, 'author_id' | 'created_at'> | undefined,
  myId: string | null | undefined,
): boolean[] {
  return pending.map((entry, index) => {
    const before =
      index > 0
        ? { created_at: pending[index - 1]!.created_at, own: true }
        : newestMessage
          ? { created_at: newestMessage.created_at, own: !!myId && newestMessage.author_id === myId }
          : undefined;
    if (!before || !before.own) return false;
    return (
      sameLocalDay(before.created_at, entry.created_at) &&
      time(entry.created_at) - time(before.created_at) < GROUPING_WINDOW_MS
    );
  });
}

/** The cursor of the next older page: the oldest loaded message (the list is newest first). */
export function olderPageCursor(newestFirst: readonly Message[]): MessageCursor | null {
  const oldest = newestFirst[newestFirst.length - 1];
  return oldest ? { before: oldest.created_at, beforeId: oldest.id } : null;
}

export interface ViewportMetrics {
  scrollHeight: number;
  scrollTop: number;
  clientHeight: number;
}

export function nearBottom({ scrollHeight, scrollTop, clientHeight }: ViewportMetrics): boolean {
  return scrollHeight - scrollTop - clientHeight < STICK_TO_BOTTOM_PX;
}

/** The scroll position that keeps the previous top message in place after an older page arrives. */
export function restoredScrollTop(
  snapshot: Pick<ViewportMetrics, 'scrollHeight' | 'scrollTop'>,
  newHeight: number,
) {
  return newHeight - snapshot.scrollHeight + snapshot.scrollTop;
}

/** Distinct reply authors in order of first appearance. */
export function threadAuthorIds(replies: readonly Pick<Message, 'author_id'>[]): string[] {
  const ids: string[] = [];
  for (const reply of replies) if (!ids.includes(reply.author_id)) ids.push(reply.author_id);
  return ids;
}

const PLACEHOLDER_WIDTHS = ['62%', '40%', '78%', '34%', '55%', '70%', '45%', '60%', '50%'];

/** The text bar widths of placeholder row `index`: every third row, from the first, has a second bar. */
export function placeholderBars(index: number): string[] {
  const at = (i: number) => PLACEHOLDER_WIDTHS[i % PLACEHOLDER_WIDTHS.length]!;
  return index % 3 === 0 ? [at(index), at(index + 3)] : [at(index)];
}
