import { describe, expect, it } from 'vitest';
import type { Channel, ChannelMember } from '../../core/records';
import {
  conversationHeaderLabel,
  conversationRowLabel,
  newestChannel,
  sidebarSections,
  unreadBadgeText,
  unreadTotal,
} from './channelListRules';

function channel(id: string, fields: Partial<Channel> = {}): Channel {
  return {
    id,
    organization_id: 'o1',
    name: id,
    type: 'public',
    is_archived: false,
    is_starred: false,
    is_muted: false,
    unread_count: 0,
    has_unread_mention: false,
    member_count: 1,
    created_at: '2026-01-01T00:00:00Z',
    ...fields,
  };
}

function member(userId: string, fullName: string | null, email = `${userId}@example.com`): ChannelMember {
  return {
    id: `m-${userId}`,
    channel_id: 'c',
    user_id: userId,
    full_name: fullName,
    email,
    role: 'member',
    is_starred: false,
    is_muted: false,
  };
}

describe('sidebar sections', () => {
  it('sorts every kind of row into its sections, keeping the list order', () => {
    const list = [
      channel('dm-starred', { type: 'dm', is_starred: true }),
      channel('general'),
      channel('old', { is_archived: true }),
      channel('old-starred', { is_archived: true, is_starred: true }),
      channel('secret', { type: 'private' }),
      channel('group', { type: 'group_dm' }),
      channel('dm-archived', { type: 'dm', is_archived: true }),
      channel('dm'),
    ];
    list[7]!.type = 'dm';
    const ids = (rows: Channel[]) => rows.map((row) => row.id);
    const sections = sidebarSections(list);
    expect(ids(sections.starred)).toEqual(['dm-starred', 'old-starred']);
    expect(ids(sections.channels)).toEqual(['general', 'secret']);
    expect(ids(sections.directMessages)).toEqual(['dm-starred', 'group', 'dm']);
  });
});

describe('unread badge', () => {
  it.each([
    [0, false, null],
    [0, true, null],
    [1, false, '1'],
    [99, false, '99'],
    [100, false, '99+'],
    [100, true, '@'],
    [3, true, '@'],
  ])('%i unread, mention %s → %j', (count, mention, text) => {
    expect(unreadBadgeText({ unread_count: count, has_unread_mention: mention })).toBe(text);
  });
});

describe('conversation labels', () => {
  const me = { id: 'u1', full_name: 'Ada Lovelace' };
  it.each([
    ['only the user', [member('u1', 'Ada Lovelace')], me, 'Ada (you)', 'Ada Lovelace (you)'],
    [
      'the user without a name',
      [member('u1', null)],
      { id: 'u1', full_name: null },
      'You (you)',
      'You (you)',
    ],
    ['one other', [member('u1', 'Ada'), member('u2', 'Grace Hopper')], me, 'Grace', 'Grace Hopper'],
    [
      'three others, one without a name',
      [
        member('u1', 'Ada'),
        member('u2', 'Grace Hopper'),
        member('u3', null, 'linus@example.com'),
        member('u4', 'Alan  Turing'),
      ],
      me,
      'Grace, linus@example.com, Alan',
      'Grace Hopper, linus@example.com, Alan  Turing',
    ],
    ['members not known yet', undefined, me, 'Direct message', 'Direct message'],
    ['no members known', [], me, 'Direct message', 'Direct message'],
  ])('%s', (_case, members, user, row, header) => {
    expect(conversationRowLabel(members, user)).toBe(row);
    expect(conversationHeaderLabel(members, user)).toBe(header);
  });
});

describe('chat landing choice', () => {
  it('opens the newest channel of any kind, archived ones included, falling back to creation time', () => {
    const list = [
      channel('a', { last_message_at: '2026-03-01T10:00:00Z' }),
      channel('archived', { is_archived: true, last_message_at: '2026-03-02T10:00:00Z' }),
      channel('new-empty', { created_at: '2026-02-01T00:00:00Z' }),
    ];
    expect(newestChannel(list)?.id).toBe('archived');
    expect(
      newestChannel([
        channel('x', { created_at: '2026-01-01T00:00:00Z' }),
        channel('y', { created_at: '2026-01-02T00:00:00Z' }),
      ])?.id,
    ).toBe('y');
    expect(newestChannel([])).toBeUndefined();
  });
});

describe('unread total', () => {
  it('counts every unmuted channel', () => {
    expect(
      unreadTotal([
        channel('a', { unread_count: 5 }),
        channel('b', { unread_count: 100, is_muted: true }),
        channel('c', { unread_count: 2, type: 'dm' }),
      ]),
    ).toBe(7);
    expect(unreadTotal(undefined)).toBe(0);
  });
});
