// Paging of a channel's messages: all pages of one channel share one cache entry, newest first.

import { compareNewestFirst } from './messageOrder';
import type { Message, MessagePage } from './records';

/** The page size the timeline asks for; also the default when a call gives no limit. */
export const MESSAGE_PAGE_SIZE = 50;

export interface MessageCursor {
  /** Only messages older than this `created_at`. */
  before?: string | null;
  /** The id of the message that carried `before`, for ties. */
  beforeId?: string | null;
}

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

/** A page made from a service answer: it reaches the start when it holds fewer than a page. */
export function pageFromList(items: Message[], limit: number = MESSAGE_PAGE_SIZE): MessagePage {
  return { items, hasReachedStart: items.length < limit };
}

/**
 * Merges a newly fetched (or upserted) page into the entry.
 * - A newest page (no `before`) that shares no message with a non-empty entry and does not reach the
 *   start replaces the entry: the cached history no longer joins the newest messages.
 * - Otherwise the union by id (the new page's copy wins), newest first; `hasReachedStart` if either
 *   side has it; `fromCache` only when both sides came from the offline database.
 */
export function mergeMessagePage(
  entry: MessagePage,
  page: MessagePage,
  cursor: MessageCursor | undefined,
): MessagePage {
  const entryIds = new Set(entry.items.map((m) => m.id));
  const isNewestPage = normalised(cursor?.before) === undefined;
  if (
    isNewestPage &&
    entry.items.length > 0 &&
    page.items.length > 0 &&
    !page.hasReachedStart &&
    !page.items.some((m) => entryIds.has(m.id))
  ) {
    return page;
  }

  const byId = new Map<string, Message>();
  for (const message of entry.items) byId.set(message.id, message);
  for (const message of page.items) byId.set(message.id, message);
  const merged: MessagePage = {
    items: [...byId.values()].sort(compareNewestFirst),
    hasReachedStart: !!(entry.hasReachedStart || page.hasReachedStart),
  };
  if (entry.fromCache && page.fromCache) merged.fromCache = true;
  return merged;
}
