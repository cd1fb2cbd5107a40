import { describe, expect, it } from 'vitest';
import type { Message, OutboxEntry } from '../../core/records';
import {
  lastReplyText,
  olderPageCursor,
  pendingCompactFlags,
  placeholderBars,
  replyCountText,
  restoredScrollTop,
  selectPendingEntries,
  nearBottom,
  threadAuthorIds,
  timelineRows,
  unreadIndex,
  firstUnreadId,
} from './timelineRules';

/** Local wall-clock time, so day boundaries hold in any time zone. */
function at(day: number, hour: number, minute: number, second = 0): string {
  return new Date(2026, 2, day, hour, minute, second).toISOString();
}

let seq = 0;
function msg(author: string, created_at: string, extra: Partial<Message> = {}): Message {
  seq += 1;
  return {
    id: `m${String(seq).padStart(3, '0')}`,
    channel_id: 'c1',
    author_id: author,
    author_name: author,
    body: 'x',
    created_at,
    parent_message_id: null,
    reply_count: 0,
    is_pinned: false,
    reactions: [],
    attachments: [],
    ...extra,
  };
}

function entry(id: string, created_at: string, extra: Partial<OutboxEntry> = {}): OutboxEntry {
  return {
    client_msg_id: id,
    org_id: 'o1',
    channel_id: 'c1',
    parent_message_id: null,
    body: id,
    created_at,
    status: 'queued',
    attempts: 0,
    files: [],
    ...extra,
  };
}

/** The timeline reads the cached list newest first. */
const newestFirst = (...oldestFirst: Message[]) => [...oldestFirst].reverse();

describe('timelineRows grouping', () => {
  it.each([
    ['same author 4:59 apart', 'ann', at(4, 10, 0), 'ann', at(4, 10, 4, 59), true],
    ['same author exactly 5 minutes apart', 'ann', at(4, 10, 0), 'ann', at(4, 10, 5), false],
    ['different authors', 'ann', at(4, 10, 0), 'bob', at(4, 10, 1), false],
    ['same author across midnight', 'ann', at(4, 23, 58), 'ann', at(5, 0, 1), false],
  ])('%s', (_case, a1, t1, a2, t2, compact) => {
    const rows = timelineRows(newestFirst(msg(a1, t1), msg(a2, t2)), null);
    expect(rows.map((r) => r.compact)).toEqual([false, compact]);
  });

  it('puts a day separator before the first message and at each new local day', () => {
    const rows = timelineRows(
      newestFirst(msg('ann', at(3, 9, 0)), msg('ann', at(3, 17, 0)), msg('ann', at(4, 0, 0))),
      null,
    );
    expect(rows.map((r) => r.daySeparator)).toEqual(['Tuesday, March 3', null, 'Wednesday, March 4']);
    expect(rows.map((r) => r.message.created_at)).toEqual([at(3, 9, 0), at(3, 17, 0), at(4, 0, 0)]);
  });

  it('keeps a group together across the unread divider', () => {
    const list = newestFirst(msg('ann', at(4, 10, 0)), msg('ann', at(4, 10, 1)));
    const rows = timelineRows(list, firstUnreadId(list, 1));
    expect(rows.map((r) => [r.unreadDivider, r.compact])).toEqual([
      [false, false],
      [true, true],
    ]);
  });
});

describe('unread divider', () => {
  it.each([
    [3, 50, 47],
    [50, 50, 0],
    [1, 1, 0],
    [0, 50, null],
    [51, 50, null],
    [-2, 50, null],
  ])('count %i of %i loaded → index %s', (count, loaded, index) => {
    expect(unreadIndex(count, loaded)).toBe(index);
  });

  it('sits above the three newest loaded messages', () => {
    const list = Array.from({ length: 50 }, (_, i) => msg('ann', at(4, 9, i)));
    const rows = timelineRows(newestFirst(...list), firstUnreadId(newestFirst(...list), 3));
    expect(rows.findIndex((r) => r.unreadDivider)).toBe(47);
    expect(rows.filter((r) => r.unreadDivider)).toHaveLength(1);
  });
});

describe('pending rows', () => {
  it('keeps top-level entries whose service copy is not in the list', () => {
    const entries = [
      entry('a', at(4, 10, 0)),
      entry('b', at(4, 10, 1)),
      entry('r', at(4, 10, 2), { parent_message_id: 'p1' }),
    ];
    const list = [msg('me', at(4, 10, 0), { client_msg_id: 'a' })];
    expect(selectPendingEntries(entries, list, null).map((e) => e.client_msg_id)).toEqual(['b']);
    expect(selectPendingEntries(entries, [], 'p1').map((e) => e.client_msg_id)).toEqual(['r']);
  });

  it('groups a pending row with the newest message only when that one is the user’s own and recent', () => {
    const pending = [entry('a', at(4, 10, 3)), entry('b', at(4, 10, 20))];
    expect(pendingCompactFlags(pending, msg('me', at(4, 10, 0)), 'me')).toEqual([true, false]);
    expect(pendingCompactFlags(pending, msg('bob', at(4, 10, 0)), 'me')).toEqual([false, false]);
    expect(pendingCompactFlags(pending, undefined, 'me')).toEqual([false, false]);
    expect(pendingCompactFlags([entry('a', at(5, 0, 1))], msg('me', at(4, 23, 59)), 'me')).toEqual([false]);
  });
});

describe('paging and scrolling', () => {
  it('asks for the page before the oldest loaded message', () => {
    const oldest = msg('ann', at(4, 9, 0));
    expect(olderPageCursor(newestFirst(oldest, msg('ann', at(4, 9, 1))))).toEqual({
      before: oldest.created_at,
      beforeId: oldest.id,
    });
    expect(olderPageCursor([])).toBeNull();
  });

  it('keeps the former top message in place after an older page arrives', () => {
    // The page added 1500 px above; the user was 40 px down from the top.
    expect(restoredScrollTop({ scrollHeight: 2000, scrollTop: 40 }, 3500)).toBe(1540);
  });

  it.each([
    [1000, 500, 400, true], // 100 px from the bottom
    [1000, 480, 400, false], // exactly 120 px
    [1500, 600, 400, false], // reading 500 px above the bottom
  ])('height %i top %i client %i → near bottom %s', (scrollHeight, scrollTop, clientHeight, near) => {
    expect(nearBottom({ scrollHeight, scrollTop, clientHeight })).toBe(near);
  });
});

describe('texts', () => {
  it('says reply for exactly one and replies otherwise', () => {
    expect([0, 1, 2].map(replyCountText)).toEqual(['0 replies', '1 reply', '2 replies']);
  });

  it('gives the last reply time in whole units', () => {
    const now = new Date(2026, 2, 4, 12, 0);
    expect(lastReplyText(new Date(2026, 2, 4, 11, 54, 10).toISOString(), now)).toBe(
      'Last reply 5 minutes ago',
    );
    expect(lastReplyText(new Date(2026, 2, 4, 12, 0, 30).toISOString(), now)).toBe(
      'Last reply 0 seconds ago',
    );
  });

  it('lists reply authors once, in order of first appearance', () => {
    const replies = ['bob', 'ann', 'bob', 'cy'].map((a) => ({ author_id: a }));
    expect(threadAuthorIds(replies)).toEqual(['bob', 'ann', 'cy']);
  });

  it('cycles placeholder bars, with a second bar three places on in every third row', () => {
    expect([0, 1, 2, 3, 8].map(placeholderBars)).toEqual([
      ['62%', '34%'],
      ['40%'],
      ['78%'],
      ['34%', '45%'],
      ['50%'],
    ]);
  });
});
