// The pinned view's rules: pinned time, facets, matching, sections and compact rows.
import { DIRECT_MESSAGE_LABEL, isDirectMessage } from '../../core/displayNames';
import type { ChannelType, MessageHit } from '../../core/records';
import type { FacetOption } from '../views/FacetMenu';
import { matchesQuery, sameDay } from '../views/viewRules';

/** Rows of one author closer than this (by pinned time, same day) continue a group. */
export const GROUP_WINDOW_MS = 300_000;

export function pinnedTime(hit: MessageHit): string {
  return hit.message.pinned_at || hit.message.created_at;
}

/** A conversation is "Direct message"; a channel its name, or "channel" without one. */
export function channelLabel(hit: Pick<MessageHit, 'channel_name' | 'channel_type'>): string {
  if (isDirectMessage({ type: hit.channel_type })) return DIRECT_MESSAGE_LABEL;
  return hit.channel_name || 'channel';
}

export function authorLabel(hit: MessageHit): string {
  return hit.message.author_name?.trim() || 'Unknown';
}

interface Counted extends FacetOption {
  type?: ChannelType;
}

function countBy(
  hits: readonly MessageHit[],
  key: (hit: MessageHit) => string,
  label: (hit: MessageHit) => string,
) {
  const options = new Map<string, Counted>();
  for (const hit of hits) {
    const value = key(hit);
    const option = options.get(value);
    if (option) option.count += 1;
    else options.set(value, { value, label: label(hit), count: 1, type: hit.channel_type });
  }
  // Most first; a stable sort keeps the list's order between equals.
  return [...options.values()].sort((a, b) => b.count - a.count);
}

export function channelFacet(hits: readonly MessageHit[]): Counted[] {
  return countBy(hits, (hit) => hit.message.channel_id, channelLabel);
}

export function personFacet(hits: readonly MessageHit[]): Counted[] {
  return countBy(hits, (hit) => hit.message.author_id, authorLabel);
}

export interface PinnedFilter {
  query: string;
  channelId: string | null;
  authorId: string | null;
}

export function filterPins(hits: readonly MessageHit[], filter: PinnedFilter): MessageHit[] {
  return hits.filter(
    (hit) =>
      (filter.channelId === null || hit.message.channel_id === filter.channelId) &&
      (filter.authorId === null || hit.message.author_id === filter.authorId) &&
      matchesQuery(filter.query, [
        hit.message.body,
        hit.message.author_name,
        hit.channel_name,
        ...(hit.message.attachments ?? []).map((attachment) => attachment.filename),
      ]),
  );
}

export interface PinnedSection {
  channelId: string;
  channelName: string | null;
  channelType: ChannelType;
  /** Oldest pinned first. */
  hits: MessageHit[];
}

/** One section per channel, rows oldest first; sections by their newest pin, newest first. */
export function pinnedSections(hits: readonly MessageHit[]): PinnedSection[] {
  const sections = new Map<string, PinnedSection>();
  for (const hit of hits) {
    const id = hit.message.channel_id;
    let section = sections.get(id);
    if (!section) {
      section = { channelId: id, channelName: hit.channel_name, channelType: hit.channel_type, hits: [] };
      sections.set(id, section);
    }
    section.hits.push(hit);
  }
  const byTime = (a: MessageHit, b: MessageHit) =>
    pinnedTime(a) < pinnedTime(b) ? -1 : pinnedTime(a) > pinnedTime(b) ? 1 : 0;
  const list = [...sections.values()];
  for (const section of list) section.hits.sort(byTime);
  const newest = (section: PinnedSection) => pinnedTime(section.hits[section.hits.length - 1]!);
  return list.sort((a, b) => (newest(a) < newest(b) ? 1 : newest(a) > newest(b) ? -1 : 0));
}

/** Same author as the row before, on the same day, less than five minutes later by pinned time. */
export function isCompact(previous: MessageHit | undefined, hit: MessageHit): boolean {
  if (!previous || previous.message.author_id !== hit.message.author_id) return false;
  const before = pinnedTime(previous);
  const at = pinnedTime(hit);
  if (!sameDay(before, at)) return false;
  const gap = Date.parse(at) - Date.parse(before);
  return gap >= 0 && gap < GROUP_WINDOW_MS;
}
