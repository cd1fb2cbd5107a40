import { describe, expect, it } from 'vitest';
import type { Channel } from '../../core/records';
import { channel as channelRecord } from '../../state/testFixtures';
import {
  newMessageAnnouncement,
  notificationPreview,
  notificationTitle,
  type NotificationInputs,
} from './notificationRules';

const ME = '0b7f5c1e-4a3d-4e2f-9c1a-2b3c4d5e6f70';
const ADA = '1c8a6d2f-5b4e-4f30-8d2b-3c4d5e6f7081';
const MENTION = `@{${ME}}`;

const general = channelRecord('c-general', 'org1', { name: 'general' });
const inputs = (
  extra: Partial<NotificationInputs> = {},
  channel: Partial<Channel> = {},
): NotificationInputs => ({
  myId: ME,
  notificationsEnabled: true,
  activeOrgId: 'org1',
  channels: [{ ...general, ...channel }],
  routeChannelId: 'c-other',
  attended: true,
  ...extra,
});
const from = (author: string, body = 'hello', channelId = 'c-general') => ({
  author_id: author,
  author_name: 'Ada',
  body,
  channel_id: channelId,
});

describe('which new messages are announced', () => {
  it.each<[string, ReturnType<typeof from>, NotificationInputs, boolean]>([
    ['a message from someone else in a channel not on screen', from(ADA), inputs(), true],
    ['the user’s own message, also from another device', from(ME), inputs(), false],
    ['no signed-in user', from(ADA), inputs({ myId: null }), false],
    ['notifications turned off', from(ADA), inputs({ notificationsEnabled: false }), false],
    ['no active organisation', from(ADA), inputs({ activeOrgId: null }), false],
    ['the channel list not loaded', from(ADA), inputs({ channels: undefined }), false],
    ['a channel the user is not in', from(ADA, 'hi', 'c-elsewhere'), inputs(), false],
    ['a muted channel', from(ADA), inputs({}, { is_muted: true }), false],
    ['a muted channel, even with a mention', from(ADA, MENTION), inputs({}, { is_muted: true }), false],
    ['preference "none"', from(ADA, MENTION), inputs({}, { notification_pref: 'none' }), false],
    [
      'preference "mentions" without a mention',
      from(ADA),
      inputs({}, { notification_pref: 'mentions' }),
      false,
    ],
    [
      'preference "mentions" with a mention',
      from(ADA, `hey ${MENTION}`),
      inputs({}, { notification_pref: 'mentions' }),
      true,
    ],
    [
      'preference "mentions", someone else mentioned',
      from(ADA, `@{${ADA}}`),
      inputs({}, { notification_pref: 'mentions' }),
      false,
    ],
    ['no preference counts as "all"', from(ADA), inputs({}, { notification_pref: null }), true],
    ['attended window on this channel', from(ADA), inputs({ routeChannelId: 'c-general' }), false],
    ['attended window on another channel', from(ADA), inputs({ routeChannelId: 'c-other' }), true],
    [
      'unattended window on this channel',
      from(ADA),
      inputs({ routeChannelId: 'c-general', attended: false }),
      true,
    ],
    ['unattended window elsewhere', from(ADA), inputs({ routeChannelId: null, attended: false }), true],
  ])('%s', (_name, message, given, announced) => {
    expect(newMessageAnnouncement(message, given) !== null).toBe(announced);
  });

  it('announces with the title, the preview and the channel', () => {
    expect(newMessageAnnouncement(from(ADA, `**${MENTION}** look`), inputs())).toEqual({
      title: 'Ada · #general',
      body: '@mention look',
      channelId: 'c-general',
    });
  });
});

describe('notification texts', () => {
  it.each([
    ['a direct message from Ada', { author_name: 'Ada' }, { name: null }, 'Ada · Direct message'],
    ['no author name in #general', { author_name: null }, { name: 'general' }, 'New message · #general'],
    ['a blank author name', { author_name: '  ' }, { name: 'dev' }, 'New message · #dev'],
    ['an empty channel name', { author_name: 'Bo' }, { name: '' }, 'Bo · Direct message'],
  ])('title for %s', (_name, message, channel, title) => {
    expect(notificationTitle(message, channel)).toBe(title);
  });

  const plain141 = 'a'.repeat(141);
  it.each([
    [
      'mention, bold and a link',
      `Hi **@{${ME.toUpperCase()}}** see [docs](https://x.example/a_b)`,
      'Hi @mention see docs',
    ],
    ['an image is dropped', 'look ![a chart](/files/1.png) here', 'look here'],
    ['marks and headings', '# Title\n> quoted `code` ~~gone~~ _it_', 'Title quoted code gone it'],
    ['white space runs', '  one\n\n\ttwo  ', 'one two'],
    ['a token that is not 36 characters stays', '@{abc}', '@{abc}'],
    ['exactly 140 characters stay', 'b'.repeat(140), 'b'.repeat(140)],
    ['141 characters are cut to 139 and "…"', plain141, `${'a'.repeat(139)}…`],
    ['emoji count as one character each', '😀'.repeat(141), `${'😀'.repeat(139)}…`],
  ])('preview: %s', (_name, text, preview) => {
    expect(notificationPreview(text)).toBe(preview);
  });

  it('cuts to any limit', () => {
    expect(notificationPreview('abcdef', 4)).toBe('abc…');
    expect(notificationPreview('abcd', 4)).toBe('abcd');
  });
});
