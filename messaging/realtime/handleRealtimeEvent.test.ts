import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { chatApi } from '../../core/chatApi';
import type { Channel, Message } from '../../core/records';
import { chatDb } from '../../state/db';
import { whenCacheIdle } from '../../state/offlineCache';
import { createAppStore } from '../../state/store';
import { channel, message } from '../../state/testFixtures';
import { parseRealtimeEvent } from '../../core/realtimeEvents';
import {
  ExpiryTimers,
  handleRealtimeEvent,
  type EventContext,
  type EventDispatch,
} from './handleRealtimeEvent';

/** A frame as the service sends it. */
type RealtimeEvent = { type?: string; channel_id?: string; data?: unknown };

const ORG = 'org1';
const ME = 'me';
const OTHER = 'other';

// Channel c1 holds the parent p (with one reply r1 in its cached thread) and the pinned message m1;
// c2 is another channel of the user. The user looks at c2 unless a case says otherwise.
const parent = message('c1', 1, { id: 'p', author_id: OTHER });
const m1 = message('c1', 2, { id: 'm1', author_id: OTHER, is_pinned: true });
const r1 = message('c1', 3, { id: 'r1', parent_message_id: 'p', author_id: OTHER });

function setup(options: { current?: string | null } = {}) {
  const store = createAppStore({ platformSignals: false });
  const actions: { type: string; payload?: unknown }[] = [];
  // The channel list as it stood when the lists were invalidated (an unwatched list goes with that).
  let channelsAtInvalidation: string[] | undefined;
  const dispatch = ((action: unknown) => {
    if (action && typeof action === 'object') actions.push(action as { type: string });
    if (chatApi.util.invalidateTags.match(action))
      channelsAtInvalidation = chatApi.endpoints.listMyChannels
        .select({ orgId: ORG })(store.getState())
        .data?.map((c) => c.id);
    return store.dispatch(action as never);
  }) as EventDispatch;
  const settle = vi.fn();
  const notify = vi.fn();
  const timers = new ExpiryTimers();
  const ctx: EventContext = {
    dispatch,
    orgId: ORG,
    myId: ME,
    currentChannelId: () => (options.current === undefined ? 'c2' : options.current),
    channelIds: ['c1', 'c2'],
    timers,
    settleOutboxEntry: settle,
    notifyNewMessage: notify,
  };
  const seed = async () => {
    await store.dispatch(
      chatApi.util.upsertQueryData(
        'listMessages',
        { orgId: ORG, channelId: 'c1' },
        { items: [m1, parent], hasReachedStart: true, fromCache: true },
      ),
    );
    await store.dispatch(
      chatApi.util.upsertQueryData('getThread', { orgId: ORG, channelId: 'c1', messageId: 'p' }, [r1]),
    );
    await store.dispatch(
      chatApi.util.upsertQueryData('listMyChannels', { orgId: ORG }, [channel('c1'), channel('c2')]),
    );
    await store.dispatch(
      chatApi.util.upsertQueryData('listPinnedMessages', { orgId: ORG, channelId: 'c1' }, [m1]),
    );
  };
  // Frames go through the stream's parser, as they do in the connection.
  const send = (frame: RealtimeEvent) => {
    const event = parseRealtimeEvent(frame);
    if (event) handleRealtimeEvent(event, ctx);
  };
  const state = () => store.getState();
  const items = (channelId = 'c1') =>
    chatApi.endpoints.listMessages.select({ orgId: ORG, channelId })(state()).data;
  const thread = () =>
    chatApi.endpoints.getThread.select({ orgId: ORG, channelId: 'c1', messageId: 'p' })(state()).data;
  const channels = () => chatApi.endpoints.listMyChannels.select({ orgId: ORG })(state()).data as Channel[];
  const row = (id: string) => channels().find((c) => c.id === id)!;
  const pinned = () =>
    chatApi.endpoints.listPinnedMessages.select({ orgId: ORG, channelId: 'c1' })(state()).data;
  const tagsInvalidated = () =>
    actions.filter((a) => a.type === 'chatApi/invalidateTags').flatMap((a) => a.payload as unknown[]);
  return {
    store,
    ctx,
    settle,
    notify,
    timers,
    seed,
    send,
    items,
    thread,
    row,
    channelsAtInvalidation: () => channelsAtInvalidation,
    pinned,
    tagsInvalidated,
  };
}

const created = (m: Message): RealtimeEvent => ({ type: 'message.created', data: m });
const ids = (list: Message[] | undefined) => list?.map((m) => m.id);

describe('message.created', () => {
  const fromOther = message('c1', 10, { id: 'n1', author_id: OTHER });

  it.each([
    {
      name: "someone else's message in a channel that is not open",
      event: fromOther,
      current: 'c2',
      list: ['n1', 'm1', 'p'],
      unread: 1,
      mention: false,
    },
    {
      name: 'a message that mentions me',
      event: { ...fromOther, body: `hi @{${ME}}` },
      current: 'c2',
      list: ['n1', 'm1', 'p'],
      unread: 1,
      mention: true,
    },
    {
      name: 'a message in the open channel',
      event: fromOther,
      current: 'c1',
      list: ['n1', 'm1', 'p'],
      unread: 0,
      mention: false,
    },
    {
      name: 'my own message (echo)',
      event: { ...fromOther, author_id: ME },
      current: 'c2',
      list: ['n1', 'm1', 'p'],
      unread: 0,
      mention: false,
    },
    {
      name: "someone else's reply",
      event: { ...fromOther, parent_message_id: 'p', body: `@{${ME}}` },
      current: 'c2',
      list: ['m1', 'p'],
      unread: 0,
      mention: false,
    },
  ])('$name', async ({ event, current, list, unread, mention }) => {
    const t = setup({ current });
    await t.seed();
    t.send(created(event));
    expect(ids(t.items()!.items)).toEqual(list);
    expect(t.row('c1')).toMatchObject({ unread_count: unread, has_unread_mention: mention });
    expect(t.row('c2').unread_count).toBe(0);
    // Every created message is offered to the notification check, whoever wrote it.
    expect(t.notify).toHaveBeenCalledWith(event);
  });

  it('counts unread messages in the cached channel record too, which the page reads when it opens', async () => {
    const t = setup();
    await t.seed();
    await t.store.dispatch(
      chatApi.util.upsertQueryData('getChannel', { orgId: ORG, channelId: 'c1' }, channel('c1')),
    );
    t.send(created(message('c1', 10, { id: 'n1', author_id: OTHER, body: `@{${ME}}` })));
    t.send(created(message('c1', 11, { id: 'n2', author_id: OTHER })));
    const record = chatApi.endpoints.getChannel.select({ orgId: ORG, channelId: 'c1' })(
      t.store.getState(),
    ).data;
    expect(record).toMatchObject({ unread_count: 2, has_unread_mention: true });
  });

  it('keeps the mention mark for later messages without a mention', async () => {
    const t = setup();
    await t.seed();
    t.send(created({ ...fromOther, body: `@{${ME}} look` }));
    t.send(created(message('c1', 11, { id: 'n2', author_id: OTHER })));
    expect(t.row('c1')).toMatchObject({ unread_count: 2, has_unread_mention: true });
  });

  it('leaves one copy of my own message at the top when the sending path placed it already', async () => {
    const t = setup();
    await t.seed();
    const mine = message('c1', 10, { id: 'n1', author_id: ME, client_msg_id: 'cm-1' });
    // The send answer put it in the list before its echo arrived (an older copy, without reactions).
    await t.store.dispatch(
      chatApi.util.updateQueryData('listMessages', { orgId: ORG, channelId: 'c1' }, (page) => {
        page.items.unshift({ ...mine, body: 'as sent' });
      }),
    );
    t.send(created(mine));
    t.send(created(mine));
    expect(ids(t.items()!.items)).toEqual(['n1', 'm1', 'p']);
    expect(t.items()!.items[0]!.body).toBe(mine.body);
    expect(t.settle).toHaveBeenCalledWith('cm-1');
    // The page's own fields survive the patch.
    expect(t.items()).toMatchObject({ hasReachedStart: true, fromCache: true });
  });

  // My own reply counts too: a second session of mine never sees the send answer, only the echo
  // (the sending session's answer and echo count it once between them).
  it.each([
    { who: 'someone else', author: OTHER },
    { who: 'me', author: ME },
  ])('counts a reply by $who on the parent once and appends it to the thread once', async ({ author }) => {
    const t = setup();
    await t.seed();
    const reply = message('c1', 10, { id: 'r2', parent_message_id: 'p', author_id: author });
    t.send(created(reply));
    t.send(created(reply)); // a second delivery changes nothing further
    expect(ids(t.thread())).toEqual(['r1', 'r2']);
    const cachedParent = t.items()!.items.find((m) => m.id === 'p')!;
    expect(cachedParent).toMatchObject({ reply_count: 1, thread_last_reply_at: reply.created_at });
  });

  it('settles only my own messages that carry a client_msg_id', async () => {
    const t = setup();
    await t.seed();
    t.send(created(message('c1', 10, { id: 'a', author_id: OTHER, client_msg_id: 'x' })));
    t.send(created(message('c1', 11, { id: 'b', author_id: ME })));
    expect(t.settle).not.toHaveBeenCalled();
  });

  it('changes no list that is not cached, and survives a failing notification check', async () => {
    const t = setup();
    await t.seed();
    t.notify.mockImplementation(() => {
      throw new Error('boom');
    });
    t.send(created(message('c3', 1, { id: 'x', author_id: OTHER })));
    expect(t.items('c3')).toBeUndefined();
    t.send(created(message('c1', 10, { id: 'n1', author_id: OTHER })));
    expect(ids(t.items()!.items)?.[0]).toBe('n1');
  });
});

describe('message changes', () => {
  it.each(['message.updated', 'message.pinned', 'message.unpinned', 'reaction.added', 'reaction.removed'])(
    '%s replaces the cached copy in the list and the thread, never adds one',
    async (type) => {
      const t = setup();
      await t.seed();
      const newer = { ...r1, body: 'edited reply' };
      const changed = { ...parent, body: 'edited', reactions: [{ emoji: '👍', count: 1 }] } as Message;
      t.send({ type, data: changed });
      t.send({ type, data: newer });
      t.send({ type, data: message('c1', 50, { id: 'unknown' }) });
      expect(t.items()!.items.find((m) => m.id === 'p')).toEqual(changed);
      expect(t.thread()).toEqual([newer]);
      expect(ids(t.items()!.items)).toEqual(['m1', 'p']);
    },
  );

  it('keeps the pinned list current: edits replace, deletions remove, pins fetch it again', async () => {
    const t = setup();
    await t.seed();
    t.send({ type: 'message.updated', data: { ...m1, body: 'edited pin' } });
    expect(t.pinned()?.[0]?.body).toBe('edited pin');
    t.send({ type: 'message.deleted', channel_id: 'c1', data: { message_id: 'm1' } });
    expect(t.pinned()).toEqual([]);
    t.send({ type: 'message.pinned', data: { ...parent, is_pinned: true } });
    expect(t.tagsInvalidated()).toEqual([
      { type: 'Message', id: 'PINNED-c1' },
      { type: 'Message', id: 'PINNED-ALL' },
    ]);
  });

  it('message.deleted removes the message from its channel list; without a channel only from the database', async () => {
    const t = setup();
    await t.seed();
    await chatDb().messages.bulkPut([
      { ...m1, org_id: ORG, cached_at: 1 },
      { ...parent, org_id: ORG, cached_at: 1 },
    ]);
    t.send({ type: 'message.deleted', data: { message_id: 'p' } });
    expect(ids(t.items()!.items)).toEqual(['m1', 'p']);
    t.send({ type: 'message.deleted', channel_id: 'c1', data: { message_id: 'm1' } });
    expect(ids(t.items()!.items)).toEqual(['p']);
    expect(t.thread()).toEqual([r1]);
    expect(t.row('c1').unread_count).toBe(0);
    await whenCacheIdle();
    expect(await chatDb().messages.get('p')).toBeUndefined();
    expect(await chatDb().messages.get('m1')).toBeUndefined();
  });

  it('writes message events to the offline database', async () => {
    const t = setup();
    const fresh = message('c9', 1, { id: 'stored', author_id: OTHER });
    t.send(created(fresh));
    await whenCacheIdle();
    expect(await chatDb().messages.get('stored')).toMatchObject({ id: 'stored', org_id: ORG });
  });
});

describe('typing and slate activity', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('keeps a typing entry 4000 ms after the last of three events 3 s apart', () => {
    const t = setup();
    const typing = { type: 'typing', channel_id: 'c1', data: { user_id: OTHER } };
    const typingIn = () => t.store.getState().presence.typingByChannel.c1 ?? [];
    t.send(typing);
    vi.advanceTimersByTime(3000);
    t.send(typing);
    vi.advanceTimersByTime(3000);
    t.send(typing);
    vi.advanceTimersByTime(3999);
    expect(typingIn()).toEqual([OTHER]);
    vi.advanceTimersByTime(1);
    expect(typingIn()).toEqual([]);
  });

  it('keeps thread typing apart from channel typing', () => {
    const t = setup();
    t.send({ type: 'typing', channel_id: 'c1', data: { user_id: OTHER, thread_id: 'p' } });
    expect(t.store.getState().presence).toMatchObject({
      typingByThread: { p: [OTHER] },
      typingByChannel: {},
    });
    vi.advanceTimersByTime(4000);
    expect(t.store.getState().presence.typingByThread.p).toEqual([]);
  });

  it('shows who edits a slate for 4000 ms and keeps change notices without a timer', () => {
    const t = setup();
    const activity = { user_id: OTHER, session_id: 's1', title: 'Plan' };
    t.send({ type: 'code_session.editing', channel_id: 'c1', data: activity });
    t.send({ type: 'code_session.changed', channel_id: 'c1', data: { ...activity, session_id: 's2' } });
    expect(t.store.getState().presence.slateEditingByChannel.c1).toEqual({
      [OTHER]: { sessionId: 's1', title: 'Plan' },
    });
    vi.advanceTimersByTime(4000);
    const presence = t.store.getState().presence;
    expect(presence.slateEditingByChannel.c1).toEqual({});
    expect(presence.slateChangesByChannel.c1).toEqual({
      s2: { sessionId: 's2', title: 'Plan', userId: OTHER },
    });
  });

  it('expireAll ends every pending indication at once', () => {
    const t = setup();
    t.send({ type: 'typing', channel_id: 'c1', data: { user_id: OTHER } });
    t.send({ type: 'code_session.editing', channel_id: 'c1', data: { user_id: OTHER, session_id: 's1' } });
    t.timers.expireAll();
    const presence = t.store.getState().presence;
    expect(presence.typingByChannel.c1).toEqual([]);
    expect(presence.slateEditingByChannel.c1).toEqual({});
    expect(t.timers.size).toBe(0);
  });
});

describe('presence, slate lists and what is ignored', () => {
  it('follows who is online and custom statuses; an empty status removes it', () => {
    const t = setup();
    t.send({ type: 'presence.online', data: { user_id: 'a' } });
    t.send({ type: 'presence.online', data: { user_id: 'b' } });
    t.send({ type: 'presence.offline', data: { user_id: 'a' } });
    t.send({ type: 'presence.status', data: { user_id: 'b', emoji: '🌴', status_text: 'Away' } });
    expect(t.store.getState().presence).toMatchObject({
      onlineUserIds: ['b'],
      statusByUserId: { b: { emoji: '🌴', text: 'Away' } },
    });
    t.send({ type: 'presence.status', data: { user_id: 'b', emoji: '', status_text: '' } });
    expect(t.store.getState().presence.statusByUserId).toEqual({});
  });

  it.each([
    {
      data: { session_id: 's1' },
      tags: [
        { type: 'CodeSession', id: 'LIST' },
        { type: 'CodeSession', id: 's1' },
      ],
    },
    { data: {}, tags: [{ type: 'CodeSession', id: 'LIST' }] },
  ])('slate list changes invalidate $tags.length tag(s)', ({ data, tags }) => {
    for (const type of [
      'code_session.created',
      'code_session.updated',
      'code_session.deleted',
      'code_session.archived',
    ]) {
      const t = setup();
      t.send({ type, data });
      expect(t.tagsInvalidated()).toEqual(tags);
    }
  });

  it('channel and membership changes fetch the channel lists and the member list again', () => {
    for (const type of [
      'channel.created',
      'channel.deleted',
      'channel.member_added',
      'channel.member_removed',
    ]) {
      const t = setup();
      t.send({ type, channel_id: 'c9', data: { channel_id: 'c9', user_id: OTHER } });
      expect(t.tagsInvalidated()).toEqual([
        { type: 'Channel', id: 'LIST' },
        { type: 'Channel', id: 'BROWSE' },
        { type: 'Channel', id: 'c9' },
        { type: 'ChannelMember', id: 'c9' },
      ]);
      const without = setup();
      without.send({ type, data: { user_id: OTHER } });
      expect(without.tagsInvalidated()).toEqual([]);
    }
  });

  it.each<[string, RealtimeEvent, string[]]>([
    ['a deleted channel', { type: 'channel.deleted', channel_id: 'c1', data: {} }, ['c2']],
    ['the user removed', { type: 'channel.member_removed', channel_id: 'c1', data: { user_id: ME } }, ['c2']],
    [
      'someone else removed',
      { type: 'channel.member_removed', channel_id: 'c1', data: { user_id: OTHER } },
      ['c1', 'c2'],
    ],
    ['a renamed channel', { type: 'channel.updated', channel_id: 'c1', data: {} }, ['c1', 'c2']],
  ])(
    'the channel list lets go of a channel at once only when it is gone for the user: %s',
    async (_n, frame, left) => {
      const t = setup();
      await t.seed();
      t.send(frame);
      expect(t.channelsAtInvalidation()).toEqual(left);
    },
  );

  it.each<[string, RealtimeEvent]>([
    ['an unknown type', { type: 'channel.renamed', channel_id: 'c1', data: { id: 'c1' } }],
    ['typing without a channel', { type: 'typing', data: { user_id: OTHER } }],
    [
      'slate editing without a channel',
      { type: 'code_session.editing', data: { user_id: OTHER, session_id: 's' } },
    ],
    ['a message event without a message', { type: 'message.created', data: null }],
    ['a message without a channel', { type: 'message.updated', data: { id: 'p' } }],
    ['no type at all', { data: {} }],
  ])('ignores %s', async (_name, event) => {
    const t = setup();
    await t.seed();
    const before = t.store.getState();
    t.send(event);
    expect(t.store.getState()).toBe(before);
    expect(t.timers.size).toBe(0);
  });
});
