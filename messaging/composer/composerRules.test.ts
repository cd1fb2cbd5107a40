import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Channel, ChannelMember } from '../../core/records';
import {
  composerPlaceholder,
  localFileId,
  messageBody,
  oversizeMessage,
  slateActivity,
  typingText,
} from './composerRules';
import { useTypingNotice } from './useTypingNotice';

const member = (user_id: string, full_name: string | null, email = `${user_id}@example.com`) =>
  ({ id: `m-${user_id}`, channel_id: 'c1', user_id, full_name, email, role: 'member' }) as ChannelMember;
const me = member('me', 'Mia Self');
const ada = member('ada', 'Ada Lovelace');
const bob = member('bob', null, 'bob@example.com');
const cy = member('cy', 'Cy Young');
const channel = (type: Channel['type'], name = '') => ({ type, name }) as Channel;

describe('composer placeholder', () => {
  it.each<[string, Channel | undefined, ChannelMember[] | undefined, string]>([
    ['no channel record yet', undefined, undefined, 'Message…'],
    ['a named channel', channel('public', 'general'), [me, ada], 'Message #general'],
    ['a channel without a name', channel('private'), [me], 'Message…'],
    ['a DM before its members load', channel('dm'), undefined, 'Message…'],
    [
      'a DM names the others (e-mail without a name)',
      channel('group_dm'),
      [me, ada, bob],
      'Message Ada Lovelace, bob@example.com',
    ],
    ['a DM with oneself', channel('dm'), [me], 'Message yourself'],
  ])('%s', (_case, ch, members, expected) => {
    expect(composerPlaceholder(ch, members, 'me')).toBe(expected);
  });
});

describe('chosen files', () => {
  it.each([
    ['exactly 25 MB is accepted', 26_214_400, null],
    ['one byte more is refused', 26_214_401, 'big.bin is 25.0 MB — max file size is 25 MB.'],
    ['sizes from 1 MB on in megabytes', 52_428_800, 'big.bin is 50.0 MB — max file size is 25 MB.'],
  ])('%s', (_case, size, message) => {
    expect(oversizeMessage({ name: 'big.bin', size })).toBe(message);
  });

  it('gives every choice its own local id', () => {
    expect(localFileId({ name: 'a.txt', size: 3 }, 1700000000000, 0.5)).toBe('a.txt-3-1700000000000-i');
    expect(localFileId({ name: 'a.txt', size: 3 })).not.toBe(localFileId({ name: 'a.txt', size: 3 }));
  });
});

describe('message body', () => {
  it.each<[string, string, string[], string | null]>([
    ['nothing to send', '  \n ', [], null],
    ['the trimmed text', '  hi there \n', ['a.png'], 'hi there'],
    ["files only: the first file's name", '', ['a.png', 'b.pdf'], 'a.png'],
  ])('%s', (_case, text, names, body) => {
    expect(
      messageBody(
        text,
        names.map((name) => ({ name })),
      ),
    ).toBe(body);
  });
});

describe('typing notices', () => {
  it('sends at most one notice per 2500 ms, and one at once for another thread', () => {
    vi.useFakeTimers({ now: new Date('2026-03-04T10:00:00Z') });
    try {
      const sendTyping = vi.fn();
      const { result, rerender } = renderHook(({ parent }) => useTypingNotice(sendTyping, 'c1', parent), {
        initialProps: { parent: null as string | null },
      });
      // A keystroke every 100 ms for 6 s.
      for (let t = 0; t <= 6000; t += 100) {
        result.current();
        vi.advanceTimersByTime(100);
      }
      // At 0 ms, then the first keystroke more than 2500 ms later (2600), then 5200.
      expect(sendTyping).toHaveBeenCalledTimes(3);
      expect(sendTyping).toHaveBeenCalledWith('c1', null);

      rerender({ parent: 'p1' });
      result.current();
      expect(sendTyping).toHaveBeenLastCalledWith('c1', 'p1');
      expect(sendTyping).toHaveBeenCalledTimes(4);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('activity texts', () => {
  it.each<[string, string[], string | null]>([
    ['nobody', [], null],
    ['only oneself', ['me'], null],
    ['one person, by first name', ['ada'], 'Ada is typing'],
    ['two people', ['ada', 'cy'], 'Ada and 1 other are typing'],
    ['three people, one without a member name', ['ada', 'bob', 'cy', 'zed'], 'Ada and 1 other are typing'],
    ['more people', ['ada', 'cy', 'dee', 'eve'], 'Ada and 3 others are typing'],
  ])('typing: %s', (_case, ids, text) => {
    const members = [me, ada, bob, cy, member('dee', 'Dee Dee'), member('eve', 'Eve')];
    expect(typingText(ids, members, 'me')).toBe(text);
  });

  it('lists slates being edited, then changed slates nobody of them is editing', () => {
    const rows = slateActivity(
      {
        ada: { sessionId: 's1', title: 'Plan' },
        me: { sessionId: 's3', title: 'Mine' },
        zed: { sessionId: 's4', title: '' },
      },
      {
        s1: { sessionId: 's1', title: 'Plan', userId: 'cy' },
        s2: { sessionId: 's2', title: 'Notes', userId: 'cy' },
        s5: { sessionId: 's5', title: 'Own', userId: 'me' },
      },
      [me, ada, cy],
      'me',
    );
    expect(rows.map((row) => row.text)).toEqual([
      'Ada is editing Plan',
      'Someone is editing Untitled',
      'Cy made changes in Notes',
    ]);
  });
});
