import { describe, expect, it } from 'vitest';
import type { MessageHit } from '../../core/records';
import { member, message } from '../../state/testFixtures';
import { dayHeading, messagePath, plainPreview } from '../views/viewRules';
import { groupByDay, rowTitle, sentPreview } from './draftsRules';

const local = (day: number, hour: number) => new Date(2026, 2, day, hour).toISOString();
const sent = (n: number, createdAt: string, extra: Partial<MessageHit['message']> = {}): MessageHit => ({
  message: message('c', n, { created_at: createdAt, ...extra }),
  channel_name: 'c',
  channel_type: 'public',
});

describe('sent messages by day', () => {
  it('groups consecutive rows of one local day, in the order delivered', () => {
    const hits = [sent(1, local(5, 18)), sent(2, local(5, 0)), sent(3, local(4, 23)), sent(4, local(5, 9))];
    expect(groupByDay(hits).map((g) => g.hits.map((h) => h.message.id))).toEqual([
      ['c-m0001', 'c-m0002'],
      ['c-m0003'],
      ['c-m0004'],
    ]);
  });

  it.each([
    [local(5, 8), 'Today'],
    [local(4, 23), 'Yesterday'],
    [local(2, 12), 'Monday, March 2'],
  ])('heads %s with %s', (at, heading) => {
    expect(dayHeading(at, new Date(2026, 2, 5, 20))).toBe(heading);
  });
});

describe('row texts', () => {
  const members = [member('d', 'me'), { ...member('d', 'u2'), full_name: 'Grace Brewster Hopper' }];

  it.each([
    ['dm', null, members, false, 'Grace'],
    ['group_dm', null, [member('d', 'me')], true, 'Thread in Direct message'],
    ['public', 'ops', [], true, 'Thread in #ops'],
    ['private', undefined, [], false, 'Channel'],
  ] as const)('%s %s', (type, name, list, inThread, title) => {
    expect(rowTitle({ type, name, members: list, myId: 'me', inThread })).toBe(title);
  });

  it.each([
    ['[code-session:0190c0de-aaaa-7bbb-8ccc-123456789abc]   \n ', ''],
    [
      '**Ship** it @{0190c0de-aaaa-7bbb-8ccc-123456789abc} `now` > ~~later~~ #1',
      'Ship it @mention now later 1',
    ],
    ['```js\nlet a_b = 1\n```', 'js let ab = 1'],
  ])('previews %j as %j', (body, preview) => {
    expect(plainPreview(body)).toBe(preview);
  });

  it('previews a message of only files by its first file name', () => {
    const files = sent(1, local(5, 1), {
      body: '',
      attachments: [{ id: 'a', filename: 'plan.pdf', mime_type: 'application/pdf', url: '' }],
    });
    expect(sentPreview(files)).toBe('plan.pdf');
  });

  it('leads a reply to the first message of its thread', () => {
    expect(messagePath({ id: 'r', channel_id: 'c', parent_message_id: 'p' })).toBe('/chat/c?m=p');
    expect(messagePath({ id: 'm', channel_id: 'c', parent_message_id: null })).toBe('/chat/c?m=m');
  });
});
