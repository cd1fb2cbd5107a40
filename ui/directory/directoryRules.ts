// The rules of the directory's two tabs: matching, facets and sorting.
import type { Channel, OrgMember } from '../../core/records';
import { isConversation } from '../workspace/channelListRules';
import { matchesQuery } from '../views/viewRules';
import type { FacetOption } from '../views/FacetMenu';

export type PeopleSort = 'recommended' | 'name' | 'joined';
export type Availability = 'online' | 'offline';

const collator = new Intl.Collator();

export function personLabel(member: Pick<OrgMember, 'full_name' | 'email'>): string {
  return member.full_name?.trim() || member.email || 'Unknown';
}

const byName = (a: OrgMember, b: OrgMember) => collator.compare(personLabel(a), personLabel(b));

/**
 * "Name A–Z" by name in locale order; "Recently joined" newest first, a missing date counting as the
 * oldest; "Most recommended" the user first, then online before offline, then by name.
 */
export function sortPeople(
  members: readonly OrgMember[],
  sort: PeopleSort,
  myId: string | null,
  online: ReadonlySet<string>,
): OrgMember[] {
  const list = [...members];
  if (sort === 'name') return list.sort(byName);
  if (sort === 'joined') {
    return list.sort((a, b) => {
      const x = a.joined_at ?? '';
      const y = b.joined_at ?? '';
      return x < y ? 1 : x > y ? -1 : 0;
    });
  }
  const rank = (member: OrgMember) => (member.user_id === myId ? 0 : online.has(member.user_id) ? 1 : 2);
  return list.sort((a, b) => rank(a) - rank(b) || byName(a, b));
}

export interface PeopleFilter {
  query: string;
  role: string | null;
  availability: Availability | null;
}

export function filterPeople(
  members: readonly OrgMember[],
  filter: PeopleFilter,
  online: ReadonlySet<string>,
): OrgMember[] {
  return members.filter(
    (member) =>
      matchesQuery(filter.query, [member.full_name, member.email]) &&
      (filter.role === null || member.role_name === filter.role) &&
      (filter.availability === null || (filter.availability === 'online') === online.has(member.user_id)),
  );
}

/** One option per role with the number of members holding it, most common first. */
export function roleFacet(members: readonly OrgMember[]): FacetOption[] {
  const counts = new Map<string, number>();
  for (const member of members) counts.set(member.role_name, (counts.get(member.role_name) ?? 0) + 1);
  return [...counts]
    .sort(([a, x], [b, y]) => y - x || collator.compare(a, b))
    .map(([role, count]) => ({ value: role, label: role, count }));
}

export function availabilityFacet(members: readonly OrgMember[], online: ReadonlySet<string>): FacetOption[] {
  const now = members.filter((member) => online.has(member.user_id)).length;
  return [
    { value: 'online', label: 'Online now', count: now },
    { value: 'offline', label: 'Offline', count: members.length - now },
  ];
}

export const SORT_LABELS: Record<PeopleSort, string> = {
  recommended: 'Most recommended',
  name: 'Name A–Z',
  joined: 'Recently joined',
};

// ---- channels ----

export type JoinedFilter = 'all' | 'joined' | 'not-joined';

/**
 * The channels the directory lists: the browsable ones plus the user's own channels that are not
 * conversations or archived (private ones are not browsable), by name in locale order.
 */
export function directoryChannels(browse: readonly Channel[], mine: readonly Channel[]): Channel[] {
  const listed = new Map(browse.map((channel) => [channel.id, channel]));
  for (const channel of mine) {
    if (!isConversation(channel) && !channel.is_archived && !listed.has(channel.id)) {
      listed.set(channel.id, channel);
    }
  }
  return [...listed.values()].sort((a, b) => collator.compare(a.name ?? '', b.name ?? ''));
}

export function filterChannels(
  channels: readonly Channel[],
  query: string,
  joined: JoinedFilter | null,
  joinedIds: ReadonlySet<string>,
): Channel[] {
  return channels.filter(
    (channel) =>
      matchesQuery(query, [channel.name, channel.topic, channel.description]) &&
      (joined === null || joined === 'all' || (joined === 'joined') === joinedIds.has(channel.id)),
  );
}

export function joinedFacet(channels: readonly Channel[], joinedIds: ReadonlySet<string>): FacetOption[] {
  const joined = channels.filter((channel) => joinedIds.has(channel.id)).length;
  return [
    { value: 'all', label: 'All channels', count: channels.length },
    { value: 'joined', label: 'Joined', count: joined },
    { value: 'not-joined', label: 'Not joined', count: channels.length - joined },
  ];
}

export function memberCountText(count: number): string {
  return `${count} ${count === 1 ? 'member' : 'members'}`;
}
