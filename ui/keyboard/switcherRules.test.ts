import { describe, expect, it } from 'vitest';
import type { OrgMember } from '../../core/records';
import { channel } from '../../state/testFixtures';
import { matchRank, switcherEntries, type SwitcherSources } from './switcherRules';

const person = (userId: string, fullName: string | null, email = `${userId}@example.com`): OrgMember => ({
  id: `om-${userId}`,
  user_id: userId,
  full_name: fullName,
  email,
  role_name: 'Member',
});

const sources: SwitcherSources = {
  myChannels: [
    channel('design-review', 'org1', { name: 'design-review' }),
    channel('dm-dana', 'org1', { type: 'dm', name: null }),
    channel('product-design', 'org1', { name: 'product-design' }),
    channel('group', 'org1', { type: 'group_dm', name: null }),
    channel('archived-design', 'org1', { name: 'design-old', is_archived: true }),
    channel('redesign', 'org1', { name: 'redesign' }),
  ],
  conversationNames: new Map([['group', { label: 'Dana, Desmond', names: ['Dana Díaz', 'Desmond Lee'] }]]),
  directMessages: new Map([['u-dana', 'dm-dana']]),
  people: [person('u-me', 'Me Myself'), person('u-zed', 'Zed Designer'), person('u-dana', 'Dana Díaz')],
  publicChannels: [
    channel('design-review', 'org1', { name: 'design-review' }),
    channel('designers', 'org1', { name: 'designers' }),
    channel('old-design', 'org1', { name: 'old-design', is_archived: true }),
  ],
  myId: 'u-me',
};

const shown = (text: string) => switcherEntries(sources, text).map((entry) => `${entry.kind}:${entry.id}`);

describe('quick switcher results', () => {
  it('lists the user’s channels first, then people, then public channels not joined; by how well the name matches', () => {
    expect(shown('design')).toEqual([
      // A name that begins with the text, then a word that does, then the rest; not archived ones.
      'channel:design-review',
      'channel:product-design',
      'channel:redesign',
      'person:u-zed',
      'public:designers',
    ]);
  });

  it('finds people by name without accents, by e-mail, and their conversation’s members', () => {
    expect(shown('diaz')).toEqual(['channel:group', 'person:u-dana']);
    expect(switcherEntries(sources, 'diaz')[1]).toMatchObject({ channelId: 'dm-dana', label: 'Dana Díaz' });
    expect(shown('u-zed@')).toEqual(['person:u-zed']);
    expect(switcherEntries(sources, 'myself')[0]).toMatchObject({
      label: 'Me Myself (you)',
      channelId: null,
    });
  });

  it('with nothing typed, offers the sidebar’s conversations in its order', () => {
    expect(shown('  ')).toEqual([
      'channel:design-review',
      'channel:product-design',
      'channel:group',
      'channel:redesign',
      'person:u-dana',
    ]);
  });

  it.each([
    [['Design review'], 'design', 0],
    [['Product design'], 'design', 1],
    [['redesign'], 'design', 2],
    [['José'], 'jose', 0],
    [['Ann'], 'bob', null],
    [['(a.b)'], 'a.', 1],
  ] as const)('ranks %j for "%s" as %s', (names, query, rank) => {
    expect(matchRank(names, query)).toBe(rank);
  });
});
