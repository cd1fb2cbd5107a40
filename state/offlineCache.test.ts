import Dexie from 'dexie';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { parseRealtimeEvent } from '../core/realtimeEvents';
import { chatDb, closeChatDb, DB_NAME, SCHEMA_V1 } from './db';
import {
  applyRealtimeEventToCache,
  bindCacheToUser,
  markChannelStartReached,
  putChannel,
  putMessagePage,
  putMessages,
  readChannel,
  readChannelMembers,
  readChannelMessages,
  readOrgChannels,
  readOrganizations,
  readThread,
  replaceChannelMembers,
  replaceOrgChannels,
  saveOrganizations,
  whenCacheIdle,
  wipeCache,
} from './offlineCache';
import { discardDraft, listDrafts, loadDraft, onDraftsChanged, saveDraft } from './drafts';
import { channel, member, message, outboxEntry } from './testFixtures';

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

beforeEach(async () => {
  await whenCacheIdle();
  await wipeCache();
});

describe('message pruning', () => {
  it.each([
    { stored: 401, left: 300 },
    { stored: 400, left: 400 },
  ])('storing $stored messages of one channel leaves $left', async ({ stored, left }) => {
    // A reply in the mix counts like any other row.
    const msgs = range(1, stored).map((n) =>
      message('c1', n, n === stored ? { parent_message_id: 'c1-m0001' } : {}),
    );
    await putMessages('org1', msgs);
    await putMessages('org1', [message('c2', 1)]);
    await whenCacheIdle();

    const ids = await chatDb().messages.where('channel_id').equals('c1').primaryKeys();
    expect(ids).toHaveLength(left);
    expect(ids).toContain(msgs[stored - 1]!.id); // the newest stays
    if (left === 300) expect(ids).not.toContain(msgs[stored - 301]!.id); // the 301st newest goes
    expect(await chatDb().messages.where('channel_id').equals('c2').count()).toBe(1);
  });
  it('forgets that the start was reached once the oldest messages are pruned', async () => {
    await replaceOrgChannels('org1', [channel('c1'), channel('c2')]);
    await putMessages(
      'org1',
      range(1, 400).map((n) => message('c1', n)),
    );
    await putMessages('org1', [message('c2', 1)]);
    await markChannelStartReached('c1');
    await markChannelStartReached('c2');
    await whenCacheIdle();
    expect((await readChannelMessages('c1', 50, message('c1', 51).created_at)).hasReachedStart).toBe(true);

    await putMessages('org1', [message('c1', 401)]);
    await whenCacheIdle();
    // Messages 1-101 are gone: paging back offline must not claim the channel's beginning.
    const oldest = await readChannelMessages('c1', 50, message('c1', 151).created_at);
    expect(oldest.items.map((m) => m.id)).toEqual(
      range(102, 150)
        .reverse()
        .map((n) => message('c1', n).id),
    );
    expect(oldest.hasReachedStart).toBe(false);
    expect((await readChannelMessages('c2', 50)).hasReachedStart).toBe(true);
  });

  it('a fetched first page that pushes the channel over the bound leaves the flag cleared', async () => {
    await replaceOrgChannels('org1', [channel('c1')]);
    await putMessages(
      'org1',
      range(31, 420).map((n) => message('c1', n)),
    );
    await whenCacheIdle();
    await putMessagePage(
      'org1',
      'c1',
      range(1, 30).map((n) => message('c1', n)),
      true,
    );
    await whenCacheIdle();
    expect(await chatDb().messages.count()).toBe(300);
    expect((await chatDb().channels.get('c1'))?.has_reached_start).toBe(false);

    await putMessagePage('org1', 'c1', [], true); // an empty page at the start still marks it
    expect((await chatDb().channels.get('c1'))?.has_reached_start).toBe(true);
  });
});

describe('replaceOrgChannels', () => {
  beforeEach(async () => {
    await replaceOrgChannels('org1', [channel('keep'), channel('left')]);
    await replaceOrgChannels('org2', [channel('other', 'org2')]);
    await markChannelStartReached('keep');
    for (const id of ['keep', 'left', 'other']) {
      await putMessages('org1', [message(id, 1), message(id, 2, { parent_message_id: `${id}-m0001` })]);
      await replaceChannelMembers('org1', id, [member(id, 'u1')]);
    }
    await whenCacheIdle();
  });

  it('drops a channel that left the list with its messages and members, keeping the start flag of the rest', async () => {
    await replaceOrgChannels('org1', [channel('keep', 'org1', { name: 'renamed' }), channel('new')]);

    expect((await readOrgChannels('org1')).map((c) => c.id).sort()).toEqual(['keep', 'new']);
    expect(await chatDb().messages.where('channel_id').equals('left').count()).toBe(0);
    expect(await readChannelMembers('left')).toEqual([]);
    expect(await chatDb().messages.where('channel_id').equals('keep').count()).toBe(2);
    expect(await readChannelMembers('other')).toHaveLength(1); // another organisation is untouched
    const keep = await chatDb().channels.get('keep');
    expect(keep).toMatchObject({ name: 'renamed', has_reached_start: true });
    expect(await chatDb().channels.get('new')).toMatchObject({ has_reached_start: false });
  });

  it('changes nothing when part of the replacement fails', async () => {
    const broken = { ...channel('bad'), id: undefined } as unknown as ReturnType<typeof channel>;
    await expect(replaceOrgChannels('org1', [channel('keep'), broken])).rejects.toThrow();
    expect(await chatDb().channels.get('left')).toBeDefined();
    expect(await chatDb().messages.where('channel_id').equals('left').count()).toBe(2);
    expect(await readChannelMembers('left')).toHaveLength(1);
  });
});

describe('reads', () => {
  it('return channels newest activity first without the local fields', async () => {
    await replaceOrgChannels('org1', [
      channel('quiet', 'org1', { created_at: '2026-02-01T00:00:00.000Z' }),
      channel('busy', 'org1', { last_message_at: '2026-03-01T00:00:00.000Z' }),
      channel('old', 'org1', { last_message_at: '2025-01-01T00:00:00.000Z', extra_field: { kept: true } }),
    ]);
    const list = await readOrgChannels('org1');
    expect(list.map((c) => c.id)).toEqual(['busy', 'quiet', 'old']);
    expect(list[2]).toEqual(
      channel('old', 'org1', { last_message_at: '2025-01-01T00:00:00.000Z', extra_field: { kept: true } }),
    );
    expect(await readChannel('busy')).not.toHaveProperty('cached_at');
    expect(await readChannel('nope')).toBeUndefined();
  });

  it('putChannel keeps the start flag of the stored row', async () => {
    await putChannel(channel('c1'));
    await markChannelStartReached('c1');
    await putChannel(channel('c1', 'org1', { topic: 'new topic' }));
    expect(await chatDb().channels.get('c1')).toMatchObject({ topic: 'new topic', has_reached_start: true });
  });

  describe('readChannelMessages', () => {
    beforeEach(async () => {
      await replaceOrgChannels('org1', [channel('c1')]);
      // 60 top-level messages and 30 replies interleaved among them.
      await putMessages(
        'org1',
        range(1, 60).map((n) => message('c1', n)),
      );
      await putMessages(
        'org1',
        range(1, 30).map((n) =>
          message('c1', 1000 + n, {
            created_at: message('c1', n * 2).created_at.replace('Z', '1Z'),
            parent_message_id: 'c1-m0001',
          }),
        ),
      );
    });

    it.each([
      { name: 'newest page', before: undefined, start: false, expectIds: range(11, 60), reached: false },
      {
        name: 'older than a cursor, start never fetched',
        before: 31,
        start: false,
        expectIds: range(1, 30),
        reached: false,
      },
      {
        name: 'older than a cursor, start fetched once',
        before: 31,
        start: true,
        expectIds: range(1, 30),
        reached: true,
      },
      { name: 'exactly one page left', before: 51, start: true, expectIds: range(1, 50), reached: true },
      { name: 'more than a page left', before: 52, start: true, expectIds: range(2, 51), reached: false },
    ])('$name', async ({ before, start, expectIds, reached }) => {
      if (start) await markChannelStartReached('c1');
      const page = await readChannelMessages('c1', 50, before ? message('c1', before).created_at : undefined);
      expect(page.items.map((m) => m.id)).toEqual(expectIds.reverse().map((n) => message('c1', n).id));
      expect(page.hasReachedStart).toBe(reached);
      expect(page.items[0]).not.toHaveProperty('org_id');
    });

    it('readThread returns only the replies, oldest first', async () => {
      const thread = await readThread('c1-m0001');
      expect(thread).toHaveLength(30);
      expect(thread[0]!.id).toBe('c1-m1001');
      expect(thread[29]!.id).toBe('c1-m1030');
    });
  });

  it('readOrganizations answers an empty list when nothing or garbage is stored', async () => {
    expect(await readOrganizations()).toEqual([]);
    await saveOrganizations([{ id: 'o1', name: 'Acme', slug: 'acme' }]);
    expect(await readOrganizations()).toEqual([{ id: 'o1', name: 'Acme', slug: 'acme' }]);
    await chatDb().meta.put({ key: 'orgs', value: '{not json' });
    expect(await readOrganizations()).toEqual([]);
  });
});

describe('bindCacheToUser', () => {
  async function fill() {
    await replaceOrgChannels('org1', [channel('c1')]);
    await putMessages('org1', [message('c1', 1)]);
    await chatDb().outbox.put(outboxEntry('o1', 'c1', '2026-01-01T00:00:00.000Z'));
    await saveDraft('org1', 'c1', null, 'draft');
  }

  it('keeps the cache for the same user and empties all of it for another', async () => {
    await bindCacheToUser('alice');
    await fill();
    await bindCacheToUser('alice');
    expect(await chatDb().messages.count()).toBe(1);

    await bindCacheToUser('bob');
    for (const table of chatDb().tables.filter((t) => t.name !== 'meta')) expect(await table.count()).toBe(0);
    expect(await chatDb().meta.get('last_user_id')).toEqual({ key: 'last_user_id', value: 'bob' });

    // The emptied database fills again normally.
    await fill();
    expect(await readOrgChannels('org1')).toHaveLength(1);
    expect(await loadDraft('c1')).toBe('draft');
  });
});

describe('drafts', () => {
  it('saves trimmed text per channel and thread, and removes a draft of spaces with a notification', async () => {
    const listener = vi.fn();
    const stop = onDraftsChanged(listener);
    await saveDraft('org1', 'c1', null, '  hello  ');
    await saveDraft('org1', 'c1', 'root', 'in thread');
    expect(await loadDraft('c1')).toBe('hello');
    expect(await loadDraft('c1', 'root')).toBe('in thread');
    expect((await listDrafts('org1')).map((d) => d.id).sort()).toEqual(['c1', 'thread:root']);
    expect(listener).toHaveBeenCalledTimes(2);

    await saveDraft('org1', 'c1', null, '   ');
    expect(await loadDraft('c1')).toBe('');
    expect(listener).toHaveBeenCalledTimes(3);

    await discardDraft('c1', 'root');
    expect(await listDrafts('org1')).toEqual([]);
    expect(listener).toHaveBeenCalledTimes(4);
    stop();
    await saveDraft('org1', 'c1', null, 'x');
    expect(listener).toHaveBeenCalledTimes(4);
  });
});

describe('realtime events', () => {
  // Events reach the database as the stream's parser hands them over.
  const apply = (frame: unknown) => {
    const event = parseRealtimeEvent(frame);
    if (event) applyRealtimeEventToCache('org1', event, 'me');
  };

  it.each([
    'message.created',
    'message.updated',
    'message.pinned',
    'message.unpinned',
    'reaction.added',
    'reaction.removed',
  ])('%s stores the whole message it carries', async (type) => {
    await putMessages('org1', [message('c1', 1)]);
    const changed = { ...message('c1', 1), body: `after ${type}`, is_pinned: true };
    apply({ type, channel_id: 'c1', data: changed });
    await whenCacheIdle();
    expect(await chatDb().messages.get(changed.id)).toEqual({
      ...changed,
      org_id: 'org1',
      cached_at: expect.any(Number),
    });
  });

  it('a change to a message not stored adds no lone row (it would read as the newest page); a new one is stored', async () => {
    apply({ type: 'reaction.added', channel_id: 'c1', data: message('c1', 1) });
    apply({ type: 'message.updated', channel_id: 'c1', data: message('c1', 2) });
    apply({ type: 'message.created', channel_id: 'c1', data: message('c1', 3) });
    await whenCacheIdle();
    expect((await chatDb().messages.toArray()).map((m) => m.id)).toEqual(['c1-m0003']);
  });

  it('message.deleted removes the message, also without a channel', async () => {
    await putMessages('org1', [message('c1', 1), message('c1', 2)]);
    apply({ type: 'message.deleted', data: { message_id: 'c1-m0001' } });
    apply({ type: 'message.deleted', channel_id: 'c1', data: { message_id: 'c1-m0002' } });
    await whenCacheIdle();
    expect(await chatDb().messages.count()).toBe(0);
  });

  it('a deleted channel, or one the user was removed from, leaves with its messages and members', async () => {
    await replaceOrgChannels(
      'org1',
      ['gone', 'left', 'kept', 'other-left'].map((id) => channel(id)),
    );
    for (const id of ['gone', 'left', 'kept', 'other-left']) {
      await putMessages('org1', [message(id, 1)]);
      await replaceChannelMembers('org1', id, [member(id, 'me')]);
    }
    apply({ type: 'channel.deleted', channel_id: 'gone', data: { channel_id: 'gone' } });
    apply({ type: 'channel.member_removed', channel_id: 'left', data: { user_id: 'me' } });
    apply({ type: 'channel.member_removed', channel_id: 'other-left', data: { user_id: 'bob' } });
    apply({ type: 'channel.updated', channel_id: 'kept', data: {} });
    await whenCacheIdle();
    const kept = ['kept', 'other-left'];
    expect((await chatDb().channels.toArray()).map((c) => c.id).sort()).toEqual(kept);
    expect([...new Set((await chatDb().messages.toArray()).map((m) => m.channel_id))].sort()).toEqual(kept);
    expect([...new Set((await chatDb().members.toArray()).map((m) => m.channel_id))].sort()).toEqual(kept);
  });

  it.each(['typing', 'code_session.changed', 'presence.status', 'message.exploded'])(
    '%s leaves the database alone even with a message-like payload',
    async (type) => {
      apply({ type, channel_id: 'c1', data: message('c1', 1) });
      await whenCacheIdle();
      expect(await chatDb().messages.count()).toBe(0);
    },
  );
});

describe('schema upgrade', () => {
  it('opens a version-1 database as the newest version without losing rows', async () => {
    closeChatDb();
    await Dexie.delete(DB_NAME);
    const v1 = new Dexie(DB_NAME);
    v1.version(1).stores(SCHEMA_V1);
    await v1.table('channels').put({ ...channel('c1'), cached_at: 1, has_reached_start: true });
    await v1.table('messages').put({ ...message('c1', 1), org_id: 'org1', cached_at: 1 });
    await v1.table('outbox').put(outboxEntry('o1', 'c1', '2026-01-01T00:00:00.000Z'));
    await v1.table('meta').put({ key: 'last_user_id', value: 'alice' });
    v1.close();

    expect((await readChannelMessages('c1', 50)).items).toHaveLength(1);
    expect((await readChannelMessages('c1', 50)).hasReachedStart).toBe(true);
    expect(await chatDb().outbox.count()).toBe(1);
    expect(chatDb().verno).toBe(3);
    await saveDraft('org1', 'c1', null, 'works');
    expect(await loadDraft('c1')).toBe('works');
  });
});
