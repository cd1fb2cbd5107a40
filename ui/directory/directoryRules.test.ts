import { describe, expect, it } from 'vitest';
import type { Channel, OrgMember } from '../../core/records';
import { channel } from '../../state/testFixtures';
import {
  directoryChannels,
  filterChannels,
  filterPeople,
  roleFacet,
  sortPeople,
  type PeopleSort,
} from './directoryRules';

function person(user_id: string, full_name: string | null, extra: Partial<OrgMember> = {}): OrgMember {
  return {
    id: `m-${user_id}`,
    user_id,
    full_name,
    email: `${user_id}@example.com`,
    role_name: 'Member',
    ...extra,
  };
}

const people = [
  person('zoe', 'Zoë Zimmer', { joined_at: '2026-03-01T00:00:00Z' }),
  person('me', 'Mia Me', { joined_at: '2025-01-01T00:00:00Z' }),
  person('al', 'al lower', { joined_at: null }),
  person('bo', 'Bo Online', { joined_at: '2026-05-01T00:00:00Z', role_name: 'Admin' }),
  person('ed', 'Édouard Accent', { joined_at: '2026-04-01T00:00:00Z' }),
];
const online = new Set(['bo', 'zoe']);

describe('directory people', () => {
  it.each<[PeopleSort, string[]]>([
    ['name', ['al', 'bo', 'ed', 'me', 'zoe']],
    ['joined', ['bo', 'ed', 'zoe', 'me', 'al']],
    ['recommended', ['me', 'bo', 'zoe', 'al', 'ed']],
  ])('sorts by %s', (sort, order) => {
    expect(sortPeople(people, sort, 'me', online).map((p) => p.user_id)).toEqual(order);
  });

  it('filters by text, role and availability together', () => {
    const ids = (filter: Parameters<typeof filterPeople>[1]) =>
      filterPeople(people, filter, online).map((p) => p.user_id);
    expect(ids({ query: ' ER', role: null, availability: null })).toEqual(['zoe', 'al']);
    expect(ids({ query: 'er', role: null, availability: 'offline' })).toEqual(['al']);
    expect(ids({ query: '', role: 'Admin', availability: 'online' })).toEqual(['bo']);
  });

  it('offers roles most common first', () => {
    expect(roleFacet(people).map((o) => [o.label, o.count])).toEqual([
      ['Member', 4],
      ['Admin', 1],
    ]);
  });
});

describe('directory channels', () => {
  const browse = [channel('b2', 'o', { name: 'beta' }), channel('b1', 'o', { name: 'alpha' })];
  const mine: Channel[] = [
    channel('b1', 'o', { name: 'alpha' }),
    channel('p1', 'o', { name: 'private-plans', type: 'private' }),
    channel('p2', 'o', { name: 'old-private', type: 'private', is_archived: true }),
    channel('d1', 'o', { name: null, type: 'dm' }),
  ];

  it('adds the joined private channels to the browsable ones, never conversations or archived ones', () => {
    const listed = directoryChannels(browse, mine);
    expect(listed.map((c) => c.id)).toEqual(['b1', 'b2', 'p1']);
    const joined = new Set(mine.map((c) => c.id));
    expect(filterChannels(listed, '', 'not-joined', joined).map((c) => c.id)).toEqual(['b2']);
    expect(filterChannels(listed, 'PLAN', 'joined', joined).map((c) => c.id)).toEqual(['p1']);
  });
});
