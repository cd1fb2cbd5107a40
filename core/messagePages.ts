// Paging of a channel's messages: all pages of one channel share one cache entry, newest first.

import { compareNewestFirst } from './messageOrder';
import type { JournalNote } from './listJournal';
import type { Message, MessagePage, PageSpan } from './records';

/** The page size the timeline asks for; also the default when a call gives no limit. */
export const MESSAGE_PAGE_SIZE = 50;

/**
 * The most pages a resync fetches to join the newest messages to the history already loaded; past
 * that the loaded history is let go and the list starts again from the newest pages.
 */
export const RESYNC_MAX_PAGES = 6;

export interface MessageCursor {
  /** Only messages older than this `created_at`. */
  before?: string | null;
  /** The id of the message that carried `before`, for ties. */
  beforeId?: string | null;
}

type Ordered = Pick<Message, 'id' | 'created_at'>;

/** The cache key of a channel's message list: the paging arguments are not part of it. */
export function messagesCacheKey(orgId: string, channelId: string): string {
  return `listMessages(${orgId}:${channelId})`;
}

function normalised(value: string | null | undefined): string | undefined {
  return value === null || value === undefined || value === '' ? undefined : value;
}

/** Whether two calls for the same entry ask for different pages (and so must reach the service). */
export function cursorChanged(
  current: MessageCursor | undefined,
  previous: MessageCursor | undefined,
): boolean {
  return (
    normalised(current?.before) !== normalised(previous?.before) ||
    normalised(current?.beforeId) !== normalised(previous?.beforeId)
  );
}

/** The cursor as a position in the list's order (exclusive), or null for "from the newest". */
export function cursorPosition(cursor: MessageCursor | undefined): Ordered | null {
  const before = normalised(cursor?.before);
  return before === undefined ? null : { created_at: before, id: normalised(cursor?.beforeId) ?? '' };
}

/** A page made from a service answer: it reaches the start when it holds fewer than a page. */
export function pageFromList(items: Message[], limit: number = MESSAGE_PAGE_SIZE): MessagePage {
  return { items, hasReachedStart: items.length < limit };
}

/** Whether a message lies in the part of the list a page covers. */
export function inSpan(message: Ordered, span: PageSpan): boolean {
  if (span.from && compareNewestFirst(message, span.from) > 0) return false;
  if (span.to && compareNewestFirst(message, span.to) <= 0) return false;
  return true;
}

/**
 * Whether the entry already holds the page that `cursor` asks for: then the call is a fetch again
 * of what is shown (an invalidation, a reconnect), not a step back into history.
 */
export function holdsPageBefore(entry: MessagePage, cursor: MessageCursor | undefined): boolean {
  const position = cursorPosition(cursor);
  if (!position) return true;
  return entry.hasReachedStart || entry.items.some((m) => compareNewestFirst(m, position) > 0);
}

/**
 * A fetched page made current: what changed in the list while it was on its way (`changes`, see
 * core/listJournal.ts) is folded in, since those changes are newer than the service's answer; and the
 * entry's messages inside the page's span that the service no longer returned are named in
 * `removedIds` (deleted while this client missed the event). With `changes` null (the journal no
 * longer reaches back) nothing is named removed.
 */
export function reconcilePage(
  entry: MessagePage | undefined,
  page: MessagePage,
  span: PageSpan,
  changes: JournalNote[] | null,
): MessagePage {
  const byId = new Map(page.items.map((m) => [m.id, m]));
  const entryById = new Map((entry?.items ?? []).map((m) => [m.id, m]));
  for (const note of changes ?? []) {
    if (note.kind === 'put' && note.message) byId.set(note.id, note.message);
    else if (note.kind === 'replace' && note.message && byId.has(note.id)) byId.set(note.id, note.message);
    else if (note.kind === 'remove') byId.delete(note.id);
    else if (note.kind === 'touch' && byId.has(note.id) && entryById.has(note.id))
      byId.set(note.id, entryById.get(note.id) as Message);
  }
  const removedIds =
    changes === null
      ? []
      : (entry?.items ?? []).filter((m) => !byId.has(m.id) && inSpan(m, span)).map((m) => m.id);
  const reconciled: MessagePage = {
    items: [...byId.values()].sort(compareNewestFirst),
    hasReachedStart: page.hasReachedStart,
    span,
    removedIds,
  };
  if (page.checked !== undefined) reconciled.checked = page.checked;
  if (page.whole) reconciled.whole = true;
  return reconciled;
}

/**
 * Merges a newly fetched (or upserted) page into the entry.
 * - The service's newest page replaces a copy from the offline database.
 * - The messages the page names removed leave the entry first; so do, for a page that is the whole
 *   list, the messages older than its span.
 * - A newest page that shares no message with a non-empty entry and does not reach the start
 *   replaces the entry: the cached history no longer joins the newest messages.
 * - Otherwise the union by id (the new page's copy wins), newest first; `hasReachedStart` if either
 *   side has it; `fromCache` only when both sides came from the offline database.
 * - `checked` is the page's when it has one, else the entry's; a page from the offline database
 *   merged into the service's list leaves the list unchecked.
 */
export function mergeMessagePage(
  entry: MessagePage,
  page: MessagePage,
  cursor: MessageCursor | undefined,
): MessagePage {
  // The offline database's copy is only a stand-in until the service answers: rows of it older than
  // the service's newest page were never checked (missed deletions, edits, gaps), so they go. Paging
  // back brings that history from the service.
  if (entry.fromCache && !page.fromCache && page.span?.to === null) {
    return withChecked({ items: page.items, hasReachedStart: page.hasReachedStart }, page.checked);
  }
  const removed = new Set(page.removedIds ?? []);
  const end = page.whole ? page.span?.from : undefined;
  const kept =
    removed.size || end
      ? entry.items.filter((m) => !removed.has(m.id) && !(end && compareNewestFirst(m, end) > 0))
      : entry.items;
  const entryIds = new Set(kept.map((m) => m.id));
  const isNewestPage = page.span ? page.span.to === null : normalised(cursor?.before) === undefined;
  if (
    isNewestPage &&
    kept.length > 0 &&
    page.items.length > 0 &&
    !page.hasReachedStart &&
    !page.items.some((m) => entryIds.has(m.id))
  ) {
    return page.fromCache
      ? { items: page.items, hasReachedStart: false, fromCache: true }
      : withChecked({ items: page.items, hasReachedStart: false }, page.checked);
  }

  // An offline database row never overrides the service's copy of the same message.
  const staleOverFresh = page.fromCache && !entry.fromCache;
  const byId = new Map<string, Message>();
  for (const message of kept) byId.set(message.id, message);
  for (const message of page.items)
    if (!(staleOverFresh && byId.has(message.id))) byId.set(message.id, message);
  const merged: MessagePage = {
    items: [...byId.values()].sort(compareNewestFirst),
    hasReachedStart: page.whole ? page.hasReachedStart : !!(entry.hasReachedStart || page.hasReachedStart),
  };
  if (entry.fromCache && page.fromCache) merged.fromCache = true;
  // Rows from the offline database joined to the service's list leave it unchecked.
  return page.fromCache ? merged : withChecked(merged, page.checked ?? entry.checked);
}

function withChecked(page: MessagePage, checked: number | undefined): MessagePage {
  if (checked !== undefined) page.checked = checked;
  return page;
}
