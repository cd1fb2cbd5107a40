// What the quick switcher offers for what was typed: the channels and group conversations the user
// is in, then people, then public channels the user has not joined. Within each group, names that
// begin with the text come first, then names with a word that begins with it, then the rest that
// contain it; otherwise each group keeps its own order (the sidebar's, people by name).
import type { Channel, OrgMember } from '../../core/records';
import { personName } from '../../core/displayNames';

export type SwitcherEntry =
  | { kind: 'channel'; id: string; label: string; channel: Channel }
  | { kind: 'person'; id: string; label: string; person: OrgMember; channelId: string | null }
  | { kind: 'public'; id: string; label: string; channel: Channel };

export interface SwitcherSources {
  /** The user's channels and conversations in the sidebar's order. */
  myChannels: readonly Channel[];
  /** The label of each group conversation (by channel id), and the names it can be found by. */
  conversationNames: ReadonlyMap<string, { label: string; names: string[] }>;
  /** The other person of each one-to-one conversation (user id → channel id); oneself for a note-to-self. */
  directMessages: ReadonlyMap<string, string>;
  people: readonly OrgMember[];
  publicChannels: readonly Channel[];
  myId: string | null;
}

export const SWITCHER_LIMIT = 50;

/** Lower case without accents, so "jose" finds "José". */
export function foldForMatch(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

/** 0: a name begins with the text; 1: a word in a name does; 2: a name contains it; null: no match. */
export function matchRank(names: readonly string[], query: string): number | null {
  let best: number | null = null;
  for (const name of names) {
    const folded = foldForMatch(name);
    const at = folded.indexOf(query);
    if (at < 0) continue;
    const rank = folded.startsWith(query)
      ? 0
      : new RegExp(`(^|[^\\p{L}\\p{N}])${escape(query)}`, 'u').test(folded)
        ? 1
        : 2;
    best = best === null ? rank : Math.min(best, rank);
  }
  return best;
}

function escape(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function ranked<T>(items: readonly T[], names: (item: T) => string[], query: string): T[] {
  if (!query) return [...items];
  return items
    .map((item, index) => ({ item, index, rank: matchRank(names(item), query) }))
    .filter((entry): entry is { item: T; index: number; rank: number } => entry.rank !== null)
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.item);
}

function listed(channel: Channel): boolean {
  return !channel.is_archived || channel.is_starred;
}

/**
 * The entries for `text`. With nothing typed: the user's channels and group conversations, then the
 * people the user has a conversation with, in the sidebar's order. At most `SWITCHER_LIMIT`.
 */
export function switcherEntries(sources: SwitcherSources, text: string): SwitcherEntry[] {
  const query = foldForMatch(text.trim());
  const mine = new Set(sources.myChannels.map((channel) => channel.id));

  const channels: SwitcherEntry[] = ranked(
    sources.myChannels.filter((c) => listed(c) && c.type !== 'dm'),
    (c) => (c.type === 'group_dm' ? (sources.conversationNames.get(c.id)?.names ?? []) : [c.name ?? '']),
    query,
  )
    .filter((c) => c.type !== 'group_dm' || sources.conversationNames.has(c.id))
    .map((channel) => ({
      kind: 'channel' as const,
      id: channel.id,
      label:
        channel.type === 'group_dm' ? sources.conversationNames.get(channel.id)!.label : (channel.name ?? ''),
      channel,
    }));

  const personEntry = (person: OrgMember): SwitcherEntry => ({
    kind: 'person',
    id: person.user_id,
    label: person.user_id === sources.myId ? `${personName(person)} (you)` : personName(person),
    person,
    channelId: sources.directMessages.get(person.user_id) ?? null,
  });
  let people: SwitcherEntry[];
  if (!query) {
    // The people of the sidebar's conversations, in its order.
    const byId = new Map(sources.people.map((person) => [person.user_id, person]));
    const withWhom = new Map([...sources.directMessages].map(([userId, channelId]) => [channelId, userId]));
    people = sources.myChannels.flatMap((c) => {
      const person = c.type === 'dm' && listed(c) ? byId.get(withWhom.get(c.id) ?? '') : undefined;
      return person ? [personEntry(person)] : [];
    });
  } else {
    const byName = [...sources.people].sort((a, b) => personName(a).localeCompare(personName(b)));
    people = ranked(byName, (p) => [personName(p), p.email ?? ''], query).map(personEntry);
  }

  const others: SwitcherEntry[] = query
    ? ranked(
        sources.publicChannels.filter((c) => !mine.has(c.id) && !c.is_archived && c.type === 'public'),
        (c) => [c.name ?? ''],
        query,
      ).map((channel) => ({ kind: 'public' as const, id: channel.id, label: channel.name ?? '', channel }))
    : [];

  return [...channels, ...people, ...others].slice(0, SWITCHER_LIMIT);
}
