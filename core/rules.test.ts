import { afterEach, describe, expect, it } from 'vitest';
import {
  applyReactionChange,
  attachmentUrl,
  authorInitialsName,
  authorName,
  channelNotificationPref,
  compareChannelsByActivity,
  config,
  initialsOf,
  mentionedUserIds,
  mentionsUser,
  missingSettingWarning,
  overrideConfig,
  personInitialsName,
  personName,
  reactionToggle,
  resolveImageUrl,
  slateSessionIds,
  sortNewestFirst,
  wsBaseFor,
  type Message,
  type Reaction,
} from './index';

const U1 = '0f8fad5b-d9cb-469f-a165-70867728950e';
const U2 = '7c9e6679-7425-40de-944b-e07fc1f90ae7';

describe('display names', () => {
  it.each([
    [{ full_name: 'Ada Lovelace', email: 'ada@x.io' }, 'Ada Lovelace', 'Ada Lovelace'],
    [{ full_name: '', email: 'ada@x.io' }, 'ada@x.io', 'ada@x.io'],
    [{ full_name: null, email: '' }, 'Unknown', '?'],
    [null, 'Unknown', '?'],
  ])('%o → label %s, initials from %s', (person, label, initialsFrom) => {
    expect(personName(person)).toBe(label);
    expect(personInitialsName(person)).toBe(initialsFrom);
  });

  it('labels an author without a name "Unknown" with initials from "?"', () => {
    expect(authorName({ author_name: null })).toBe('Unknown');
    expect(authorInitialsName({ author_name: null })).toBe('?');
    expect(initialsOf(authorInitialsName({ author_name: null }))).toBe('?');
    expect(initialsOf('ada byron lovelace')).toBe('AB');
  });
});

describe('configuration and addresses', () => {
  const saved = { ...config };
  afterEach(() => overrideConfig(saved));

  it('derives the socket base from the API base', () => {
    expect(wsBaseFor('https://chat.example.com')).toBe('wss://chat.example.com');
    expect(wsBaseFor('http://127.0.0.1:8787')).toBe('ws://127.0.0.1:8787');
    overrideConfig({ API_BASE_URL: 'https://svc.example.com/' });
    expect(config.API_BASE_URL).toBe('https://svc.example.com');
    expect(config.WS_BASE_URL).toBe('wss://svc.example.com');
  });

  it('warns only for a missing setting, naming it', () => {
    expect(missingSettingWarning('ZELTO_API_BASE_URL', '')).toBe(
      'Warning: ZELTO_API_BASE_URL is not set in environment variables',
    );
    expect(missingSettingWarning('ZELTO_API_BASE_URL', 'http://x')).toBeNull();
  });

  it.each([
    ['/files/a.png', 'https://svc.test/files/a.png'],
    ['https://cdn.test/a.png', 'https://cdn.test/a.png'],
    ['http://cdn.test/a.png', 'http://cdn.test/a.png'],
    [null, null],
    ['', null],
  ])('image reference %s → %s', (reference, expected) => {
    overrideConfig({ API_BASE_URL: 'https://svc.test' });
    expect(resolveImageUrl(reference)).toBe(expected);
  });

  it.each([
    ['/att/1', 'tok', 'https://svc.test/att/1?token=tok'],
    ['/att/1?v=2', 'tok', 'https://svc.test/att/1?v=2&token=tok'],
    ['/att/1', 'a+b/c=&d', 'https://svc.test/att/1?token=a%2Bb%2Fc%3D%26d'],
    ['/att/1', null, 'https://svc.test/att/1'],
  ])('attachment %s with token %s → %s', (path, token, expected) => {
    overrideConfig({ API_BASE_URL: 'https://svc.test' });
    expect(attachmentUrl(path, token)).toBe(expected);
  });
});

describe('order rules', () => {
  it('orders messages newest first, the greater id first on equal times', () => {
    const messages = [
      { id: 'a', created_at: '2024-01-01T10:00:00.000Z' },
      { id: 'c', created_at: '2024-01-01T10:00:00.000Z' },
      { id: 'z', created_at: '2023-12-31T10:00:00.000Z' },
      { id: 'b', created_at: '2024-01-02T10:00:00.000Z' },
    ];
    expect(sortNewestFirst(messages).map((m) => m.id)).toEqual(['b', 'c', 'a', 'z']);
  });

  it('orders channels by last message, else creation, newest first', () => {
    const channels = [
      { id: 'old', last_message_at: null, created_at: '2024-01-01T00:00:00.000Z' },
      { id: 'active', last_message_at: '2024-03-01T00:00:00.000Z', created_at: '2023-01-01T00:00:00.000Z' },
      { id: 'new', last_message_at: null, created_at: '2024-02-01T00:00:00.000Z' },
    ];
    expect([...channels].sort(compareChannelsByActivity).map((c) => c.id)).toEqual(['active', 'new', 'old']);
  });

  it.each([
    [undefined, 'all'],
    [null, 'all'],
    ['mentions', 'mentions'],
    ['none', 'none'],
    ['bogus', 'all'],
  ])('notification_pref %s behaves as %s', (pref, expected) => {
    expect(channelNotificationPref({ notification_pref: pref })).toBe(expected);
  });
});

describe('body tokens', () => {
  it.each([
    [`hi @{${U1}} and @{${U2}} and @{${U1}}`, [U1, U2]],
    [`upper @{${U1.toUpperCase()}}`, []],
    [`no braces @${U1}`, []],
    [`short @{1234}`, []],
    [`spaces @{ ${U1} }`, []],
  ])('mentions in %s', (body, ids) => {
    expect(mentionedUserIds(body)).toEqual(ids);
  });

  it('matches a mention of the user only by the exact token', () => {
    expect(mentionsUser(`ping @{${U1}}`, U1)).toBe(true);
    expect(mentionsUser(`ping @{${U2}}`, U1)).toBe(false);
    expect(mentionsUser(`ping ${U1}`, U1)).toBe(false);
    expect(mentionsUser('anything', null)).toBe(false);
  });

  it('finds slate cards with canonical ids only', () => {
    expect(slateSessionIds(`see [code-session:${U2}] and [code-session:${U2.toUpperCase()}]`)).toEqual([U2]);
    expect(slateSessionIds('[code-session:not-a-uuid]')).toEqual([]);
  });
});

describe('reaction changes', () => {
  const r = (emoji: string, user_ids: string[], reacted_by_me = false): Reaction => ({
    emoji,
    count: user_ids.length,
    reacted_by_me,
    user_ids,
  });
  const msg = (reactions: Reaction[]) => ({ reactions }) as Pick<Message, 'reactions'>;

  it.each([
    ['adds a new emoji at the end', [r('👍', ['b'])], '✅', 'add', [r('👍', ['b']), r('✅', ['me'], true)]],
    ['joins an existing emoji', [r('✅', ['b'])], '✅', 'add', [{ ...r('✅', ['b', 'me'], true) }]],
    ['adds nothing twice', [r('✅', ['me'], true)], '✅', 'add', [r('✅', ['me'], true)]],
    [
      'removes the last user and the emoji',
      [r('✅', ['me'], true), r('👀', ['b'])],
      '✅',
      'remove',
      [r('👀', ['b'])],
    ],
    ['removes one user of several', [r('✅', ['b', 'me'], true)], '✅', 'remove', [r('✅', ['b'])]],
    ['removes nothing for an unknown emoji', [r('👀', ['b'])], '✅', 'remove', [r('👀', ['b'])]],
  ] as const)('%s', (_name, before, emoji, change, after) => {
    const message = msg(structuredClone([...before]) as Reaction[]);
    applyReactionChange(message, emoji, 'me', change);
    expect(message.reactions).toEqual(after);
    for (const reaction of message.reactions) expect(reaction.count).toBe(reaction.user_ids.length);
  });

  it('decides from user_ids, not reacted_by_me', () => {
    expect(reactionToggle(msg([r('✅', ['me'], false)]), '✅', 'me')).toBe('remove');
    expect(reactionToggle(msg([r('✅', ['b'], true)]), '✅', 'me')).toBe('add');
    expect(reactionToggle(msg([]), '✅', 'me')).toBe('add');
  });
});
