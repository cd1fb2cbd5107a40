import { describe, expect, it } from 'vitest';
import {
  channelOptions,
  createChannelFields,
  deleteText,
  filterMembers,
  isValidChannelName,
  leaveText,
  normalizeChannelName,
} from './channelRules';

describe('channel name', () => {
  it.each([
    ['Launch Planning!', 'launch-planning', true],
    ['My Channel', 'my-channel', true],
    ['2fast', '2fast', false],
    ['-dash', '-dash', false],
    ['tab\tand  spaces', 'tab-and-spaces', true],
    ['Ünïcode café', 'ncode-caf', true],
    ['a', 'a', true],
    ['', '', false],
  ])('%j is typed as %j (valid: %s)', (typed, shown, valid) => {
    expect(normalizeChannelName(typed)).toBe(shown);
    expect(isValidChannelName(shown)).toBe(valid);
  });

  it('leaves a normalised name unchanged when normalised again', () => {
    expect(normalizeChannelName(normalizeChannelName('Road Map 2026'))).toBe('road-map-2026');
  });
});

describe('createChannel fields', () => {
  const form = { name: 'ops', topic: '', isPrivate: false, memberIds: ['u2'], iconEmoji: null };

  it('sends members only for a private channel and leaves empty optional fields out', () => {
    expect(createChannelFields(form)).toEqual({ name: 'ops', type: 'public', member_ids: [] });
    expect(createChannelFields({ ...form, isPrivate: true, memberIds: [] })).toEqual({
      name: 'ops',
      type: 'private',
      member_ids: [],
    });
    expect(createChannelFields({ ...form, isPrivate: true, topic: '  Shipping  ', iconEmoji: '🚀' })).toEqual(
      { name: 'ops', type: 'private', member_ids: ['u2'], topic: 'Shipping', icon_emoji: '🚀' },
    );
  });
});

describe('channel options menu', () => {
  it.each([
    ['public', false, false, false, ['edit', 'mute', 'archive']],
    ['public', true, true, true, ['edit', 'unmute', 'unarchive', 'delete']],
    ['private', false, false, true, ['edit', 'mute', 'archive', 'leave', 'delete']],
    ['dm', false, false, true, ['mute', 'leave']],
    ['group_dm', true, false, false, ['unmute', 'leave']],
  ] as const)('%s (muted %s, archived %s, manager %s)', (type, muted, archived, manager, entries) => {
    expect(channelOptions({ type, is_archived: archived }, { muted, manager })).toEqual(entries);
  });
});

describe('texts', () => {
  it('names the channel, or speaks of a conversation without a name', () => {
    expect(leaveText({ name: 'ops' })).toBe(
      "You'll no longer see messages in #ops unless you're re-added or rejoin.",
    );
    expect(leaveText({ name: null })).toBe("You'll no longer see messages in this conversation.");
    expect(deleteText({ name: null })).toMatch(/^This channel and its message history/);
  });
});

describe('member search', () => {
  it('matches name or e-mail, trimmed and case-blind', () => {
    const members = [
      { full_name: 'Grace Hopper', email: 'grace@navy.mil' },
      { full_name: null, email: 'ada@example.com' },
    ];
    expect(filterMembers(members, '  HOP ')).toEqual([members[0]]);
    expect(filterMembers(members, 'example')).toEqual([members[1]]);
    expect(filterMembers(members, '')).toEqual(members);
  });
});
