import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { chatApi } from '../../core/chatApi';
import { parseRealtimeEvent } from '../../core/realtimeEvents';
import type { Attachment, Message, OutboxEntry } from '../../core/records';
import type { ServiceResult } from '../../core/transport';
import { chatDb } from '../../state/db';
import { whenCacheIdle, wipeCache } from '../../state/offlineCache';
import { createAppStore } from '../../state/store';
import { message } from '../../state/testFixtures';
import { ExpiryTimers, handleRealtimeEvent } from '../realtime/handleRealtimeEvent';
import { Outbox, sendFailureText } from './outbox';
import { placeSentMessage } from './sentMessage';
import { selectPendingEntries } from '../timeline/timelineRules';

const ORG = 'org1';
const ME = 'me';

type Answer = ServiceResult<Message> | Promise<ServiceResult<Message>>;

/** The service's copy of an entry's message. */
function serviceCopy(entry: OutboxEntry, extra: Partial<Message> = {}): Message {
  return message(entry.channel_id, 0, {
    id: `srv-${entry.body}`,
    author_id: ME,
    body: entry.body,
    created_at: entry.created_at,
    parent_message_id: entry.parent_message_id,
    client_msg_id: entry.client_msg_id,
    ...extra,
  });
}

const ok = (entry: OutboxEntry): Answer => ({ data: serviceCopy(entry) });
const offline: ServiceResult<Message> = { error: { status: 'FETCH_ERROR', error: 'down' } };
const rejected = (status: number, detail?: unknown): ServiceResult<Message> => ({
  error: { status, data: detail === undefined ? null : { detail } },
});

const engines: Outbox[] = [];

function setup(answer: (entry: OutboxEntry) => Answer = ok) {
  const store = createAppStore({ platformSignals: false });
  const sent: OutboxEntry[] = [];
  const upload = vi.fn(
    async (
      _dispatch: unknown,
      _entry: OutboxEntry,
      _message: Pick<Message, 'id'>,
      file: File,
    ): Promise<ServiceResult<Attachment>> => ({
      data: {
        id: `att-${file.name}`,
        filename: file.name,
        mime_type: file.type,
        url: `/api/v1/attachments/${file.name}`,
      },
    }),
  );
  const online = new EventTarget();
  const transport = {
    send: async (_store: unknown, entry: OutboxEntry) => {
      sent.push(entry);
      return answer(entry);
    },
    upload,
  };
  const outbox = new Outbox({ transport, locks: null, onlineTarget: online });
  engines.push(outbox);
  const enqueue = (body: string, extra: { parentMessageId?: string; files?: File[] } = {}) =>
    outbox.enqueue({ orgId: ORG, channelId: 'c1', body, ...extra });
  const shown = () =>
    Object.values(store.getState().outbox.byId)
      .map((e) => `${e.body}:${e.status}`)
      .sort();
  const stored = async () => (await chatDb().outbox.toArray()).map((e) => `${e.body}:${e.status}`).sort();
  const list = () =>
    chatApi.endpoints.listMessages.select({ orgId: ORG, channelId: 'c1' })(store.getState()).data;
  const seedList = (items: Message[]) =>
    store.dispatch(
      chatApi.util.upsertQueryData(
        'listMessages',
        { orgId: ORG, channelId: 'c1' },
        { items, hasReachedStart: true },
      ),
    );
  return { store, outbox, sent, upload, online, enqueue, shown, stored, list, seedList };
}

beforeEach(async () => {
  await whenCacheIdle();
  await wipeCache();
});
afterEach(async () => {
  // An engine left with a retry pending would send the next test's entries.
  for (const engine of engines.splice(0)) {
    engine.stop();
    await engine.idle();
  }
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('flushing', () => {
  it('sends in creation order; a rejected entry fails and the pass goes on; going offline stops it', async () => {
    const answers: Record<string, Answer> = {
      b: rejected(422, 'Messages can be at most 40000 characters.'),
      c: rejected(500),
      d: offline,
    };
    const t = setup((entry) => answers[entry.body] ?? ok(entry));
    for (const body of ['a', 'b', 'c', 'd', 'e']) await t.enqueue(body);
    t.outbox.start(t.store);
    await t.outbox.idle();

    expect(t.sent.map((e) => `${e.body}#${e.attempts}`)).toEqual(['a#1', 'b#1', 'c#1', 'd#1']);
    expect(await t.stored()).toEqual(['b:failed', 'c:failed', 'd:queued', 'e:queued']);
    expect(t.shown()).toEqual(await t.stored());
    const failed = await chatDb().outbox.where('status').equals('failed').sortBy('created_at');
    expect(failed.map((e) => e.last_error)).toEqual([
      'Messages can be at most 40000 characters.',
      'Request failed (500)',
    ]);
    // Every attempt carries the entry's own id.
    expect(new Set(t.sent.map((e) => e.client_msg_id)).size).toBe(4);
  });

  it.each([
    [{ status: 403, data: { detail: 'You can only read this channel.' } }, 'You can only read this channel.'],
    [{ status: 422, data: { detail: [{ msg: 'bad' }] } }, 'Request failed (422)'],
    [{ status: 'PARSING_ERROR', data: '<html>' }, 'Request failed (PARSING_ERROR)'],
    [{}, 'Request failed (unknown)'],
  ])('words a rejection as the resend tooltip: %j', (error, text) => {
    expect(sendFailureText(error)).toBe(text);
  });

  it('keeps messages written within one millisecond in the order they were written', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(Date.UTC(2026, 0, 1));
    const t = setup();
    for (const body of ['1', '2', '3', '4']) await t.enqueue(body);
    t.outbox.start(t.store);
    await t.outbox.idle();
    expect(t.sent.map((e) => e.body)).toEqual(['1', '2', '3', '4']);
  });

  it('backs off 1.5 s doubling to 30 s while unreachable, flushes at once on "online", resets after success', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    let reachable = false;
    const t = setup((entry) => (reachable ? ok(entry) : offline));
    await t.enqueue('a');
    t.outbox.start(t.store);
    await t.outbox.idle();
    const attemptsAfter = async (ms: number) => {
      await vi.advanceTimersByTimeAsync(ms);
      await t.outbox.idle();
      return t.sent.length;
    };
    const schedule: number[] = [];
    for (const delay of [1500, 3000, 6000, 12000, 24000, 30000, 30000]) {
      const before = t.sent.length;
      expect(await attemptsAfter(delay - 1)).toBe(before);
      expect(await attemptsAfter(1)).toBe(before + 1);
      schedule.push(delay);
    }
    expect(schedule).toHaveLength(7);

    // The platform says the network is back: no waiting for the timer.
    reachable = true;
    t.online.dispatchEvent(new Event('online'));
    await t.outbox.idle();
    expect(await t.stored()).toEqual([]);

    // The next failure starts the schedule from the beginning.
    reachable = false;
    await t.enqueue('b');
    await t.outbox.idle();
    const before = t.sent.length;
    expect(await attemptsAfter(1500)).toBe(before + 1);
  });

  it('serialises flushes of two windows with the named lock: each message is sent once', async () => {
    let tail = Promise.resolve();
    const names: string[] = [];
    const locks = {
      request<T>(name: string, work: () => Promise<T>): Promise<T> {
        names.push(name);
        const run = tail.then(work);
        tail = run.then(
          () => undefined,
          () => undefined,
        );
        return run;
      },
    };
    const store = createAppStore({ platformSignals: false });
    const sent: string[] = [];
    const transport = {
      send: async (_s: unknown, entry: OutboxEntry) => {
        sent.push(entry.body);
        await new Promise((r) => setTimeout(r, 1));
        return ok(entry);
      },
      upload: vi.fn(),
    };
    const windows = [1, 2].map(() => new Outbox({ transport, locks, onlineTarget: null }));
    engines.push(...windows);
    for (const body of ['a', 'b', 'c']) {
      await windows[0]!.enqueue({ orgId: ORG, channelId: 'c1', body });
    }
    windows.forEach((w) => w.start(store));
    await Promise.all(windows.map((w) => w.idle()));
    expect(sent).toEqual(['a', 'b', 'c']);
    expect(new Set(names)).toEqual(new Set(['zelto-chat-outbox']));
  });

  it('stops and waits when the database takes no writes, instead of sending the same entry again and again', async () => {
    const t = setup();
    await t.enqueue('stuck');
    vi.spyOn(chatDb().outbox, 'put').mockRejectedValue(new Error('QuotaExceededError'));
    vi.spyOn(chatDb().outbox, 'delete').mockRejectedValue(new Error('QuotaExceededError'));
    t.outbox.start(t.store);
    await t.outbox.idle();
    expect(t.sent.map((e) => e.body)).toEqual(['stuck']);
  });
});

describe('start, retry and discard', () => {
  it('sends an entry found "sending" at start again, with the same id and its files', async () => {
    const t = setup();
    const entry: OutboxEntry = {
      client_msg_id: 'interrupted',
      org_id: ORG,
      channel_id: 'c1',
      parent_message_id: null,
      body: 'cut off',
      created_at: '2026-01-01T00:00:00.000Z',
      status: 'sending',
      attempts: 1,
      files: [{ name: 'a.txt', mime_type: 'text/plain', size: 1 }],
    };
    await chatDb().outbox.put(entry);
    await chatDb().outboxFiles.put({
      id: 'f1',
      client_msg_id: 'interrupted',
      name: 'a.txt',
      mime_type: 'text/plain',
      size: 1,
      blob: new Blob(['a']),
    });
    t.outbox.start(t.store);
    await t.outbox.idle();
    expect(t.sent.map((e) => [e.client_msg_id, e.attempts])).toEqual([['interrupted', 2]]);
    expect(t.upload).toHaveBeenCalledTimes(1);
    expect(await chatDb().outboxFiles.count()).toBe(0);
    expect(t.shown()).toEqual([]);
  });

  it('resends a failed entry on request and deletes one with its files', async () => {
    let accept = false;
    const t = setup((entry) => (accept ? ok(entry) : rejected(500)));
    t.outbox.start(t.store);
    const keep = await t.enqueue('keep');
    const drop = await t.enqueue('drop', { files: [new File(['x'], 'x.png', { type: 'image/png' })] });
    await t.outbox.idle();
    expect(t.shown()).toEqual(['drop:failed', 'keep:failed']);

    await t.outbox.discard(drop);
    expect(await chatDb().outboxFiles.count()).toBe(0);
    accept = true;
    await t.outbox.retry(keep);
    await t.outbox.idle();
    expect(t.sent.map((e) => e.body)).toEqual(['keep', 'drop', 'keep']);
    expect(await t.stored()).toEqual([]);
    expect(t.shown()).toEqual([]);
  });

  it('loses nothing already stored when the database fails while a message is enqueued', async () => {
    const t = setup(() => offline);
    t.outbox.start(t.store);
    await t.enqueue('first', { files: [new File(['1'], 'one.txt')] });
    await t.outbox.idle();
    vi.spyOn(chatDb().outboxFiles, 'add').mockRejectedValueOnce(new Error('QuotaExceededError'));
    await expect(t.enqueue('second', { files: [new File(['2'], 'two.txt')] })).rejects.toThrow();
    expect(await t.stored()).toEqual(['first:queued']);
    expect(await chatDb().outboxFiles.count()).toBe(1);
    expect(t.shown()).toEqual(['first:queued']);
  });
});

describe('the service copy, the echo and the files', () => {
  /** Delivers the echo of a message; resolves once its settling of the outbox is over. */
  function echo(t: ReturnType<typeof setup>, copy: Message): Promise<void> {
    const event = parseRealtimeEvent({ type: 'message.created', data: copy })!;
    let settling: Promise<void> = Promise.resolve();
    handleRealtimeEvent(event, {
      dispatch: t.store.dispatch,
      orgId: ORG,
      myId: ME,
      currentChannelId: () => 'c1',
      channelIds: ['c1'],
      timers: new ExpiryTimers(),
      settleOutboxEntry: (id) => {
        settling = t.outbox.settle(id);
      },
    });
    return settling;
  }

  const parent = message('c1', 1, { id: 'parent', author_id: 'other', reply_count: 1 });
  const later = message('c1', 5, { id: 'later', author_id: 'other' });

  it.each([
    { order: 'answer, then echo', echoFirst: false },
    { order: 'echo while sending, then answer', echoFirst: true },
  ])('shows a sent message once and in the same place: $order', async ({ echoFirst }) => {
    let release!: () => void;
    const answered = new Promise<void>((r) => (release = r));
    const copies: Message[] = [];
    const t = setup(async (entry) => {
      const copy = serviceCopy(entry, { created_at: '2026-01-01T00:00:03.000Z' });
      copies.push(copy);
      if (echoFirst) {
        // The echo leaves an entry that is being sent to the running send.
        await echo(t, copy);
        expect(await t.stored()).toEqual(['hello:sending']);
      }
      await answered;
      return { data: copy };
    });
    await t.seedList([later, parent]);
    t.outbox.start(t.store);
    await t.enqueue('hello');
    await vi.waitFor(() => expect(copies).toHaveLength(1));
    release();
    await t.outbox.idle();
    if (!echoFirst) await echo(t, copies[0]!);
    expect(t.list()!.items.map((m) => m.id)).toEqual(['later', 'srv-hello', 'parent']);
    expect(await t.stored()).toEqual([]);
  });

  it('writes a sent message as a page of its own: the list exists, and its next fetch starts at the newest', async () => {
    const t = setup();
    await t.seedList([later, parent]);
    // The list was last fetched one page back into history.
    const older = { orgId: ORG, channelId: 'c1', before: parent.created_at, beforeId: parent.id };
    await t.store.dispatch(
      chatApi.util.upsertQueryData('listMessages', older, { items: [], hasReachedStart: true }),
    );
    t.outbox.start(t.store);
    await t.enqueue('hello');
    await t.outbox.idle();
    const entry = t.store.getState().chatApi.queries[`listMessages(${ORG}:c1)`];
    expect(entry?.originalArgs).toEqual({ orgId: ORG, channelId: 'c1' });
    expect(
      t
        .list()!
        .items.map((m) => m.id)
        .sort(),
    ).toEqual(['later', 'parent', 'srv-hello']);

    const fresh = setup();
    fresh.outbox.start(fresh.store);
    await fresh.enqueue('first');
    await fresh.outbox.idle();
    expect(fresh.list()).toEqual({
      items: [expect.objectContaining({ id: 'srv-first' })],
      hasReachedStart: false,
    });
  });

  it.each([
    { who: 'the sending session, answer first', answer: true, echo: 'after' },
    { who: 'the sending session, echo first', answer: true, echo: 'before' },
    { who: 'a second session of the same user', answer: false, echo: 'only' },
  ])('counts my own reply once on its parent: $who', async ({ answer, echo: when }) => {
    const t = setup();
    await t.seedList([parent]);
    const reply = message('c1', 9, { id: `reply-${when}`, author_id: ME, parent_message_id: 'parent' });
    await t.store.dispatch(
      chatApi.util.upsertQueryData('getThread', { orgId: ORG, channelId: 'c1', messageId: 'parent' }, []),
    );
    if (when === 'before' || when === 'only') await echo(t, reply);
    if (answer) placeSentMessage(t.store.dispatch, { org_id: ORG, channel_id: 'c1' } as OutboxEntry, reply);
    if (when === 'after') await echo(t, reply);
    const cached = t.list()!.items.find((m) => m.id === 'parent')!;
    expect(cached).toMatchObject({ reply_count: 2, thread_last_reply_at: reply.created_at });
    const thread = chatApi.endpoints.getThread.select({ orgId: ORG, channelId: 'c1', messageId: 'parent' })(
      t.store.getState(),
    ).data;
    expect(thread?.map((m) => m.id)).toEqual([reply.id]);
  });

  it('settles a queued or failed entry on its echo (the service had it after all)', async () => {
    const t = setup(() => rejected(503));
    t.outbox.start(t.store);
    const id = await t.enqueue('timed out', { files: [new File(['z'], 'z.zip')] });
    await t.outbox.idle();
    expect(t.shown()).toEqual(['timed out:failed']);
    await echo(t, { ...message('c1', 3, { author_id: ME }), client_msg_id: id });
    expect(await t.stored()).toEqual([]);
    expect(await chatDb().outboxFiles.count()).toBe(0);
    expect(t.shown()).toEqual([]);
  });

  it('keeps a file the service refused on the pending row; resend uploads only it, Delete drops it', async () => {
    const t = setup();
    const refuse = { error: { status: 413, data: { detail: 'That file is too large.' } } } as const;
    t.upload.mockResolvedValueOnce(refuse);
    await t.seedList([]);
    t.outbox.start(t.store);
    await t.enqueue('files', {
      files: [new File(['big'], 'big.mov', { type: 'video/mp4' }), new File(['ok'], 'ok.pdf')],
    });
    await t.enqueue('after');
    await t.outbox.idle();
    expect(t.sent.map((e) => e.body)).toEqual(['files', 'after']);
    const entry = Object.values(t.store.getState().outbox.byId)[0]!;
    expect(entry).toMatchObject({
      status: 'failed',
      sent_message_id: 'srv-files',
      last_error: 'That file is too large.',
      files: [{ name: 'big.mov' }],
    });
    // The message itself is in the list; the pending row stays for the file.
    expect(selectPendingEntries([entry], t.list()!.items, null)).toHaveLength(1);
    expect(await chatDb().outboxFiles.count()).toBe(1);
    // A late echo of the message leaves the file to the user.
    await t.outbox.settle(entry.client_msg_id);
    expect(t.shown()).toEqual(['files:failed']);

    t.upload.mockResolvedValueOnce(refuse);
    await t.outbox.retry(entry.client_msg_id);
    await t.outbox.idle();
    expect(t.sent.map((e) => e.body)).toEqual(['files', 'after']); // not sent again
    expect(t.upload.mock.calls.map((call) => call[3].name)).toEqual(['big.mov', 'ok.pdf', 'big.mov']);
    expect(t.shown()).toEqual(['files:failed']); // refused again

    await t.outbox.discard(entry.client_msg_id);
    expect(t.shown()).toEqual([]);
    expect(await chatDb().outboxFiles.count()).toBe(0);
  });

  it('keeps the files of a sent message for a later try when the service cannot be reached', async () => {
    const t = setup();
    t.upload.mockResolvedValueOnce({ error: { status: 'FETCH_ERROR', error: 'down' } });
    await t.seedList([]);
    t.outbox.start(t.store);
    await t.enqueue('files', { files: [new File(['a'], 'a.txt'), new File(['b'], 'b.txt')] });
    await t.outbox.idle();
    expect(Object.values(t.store.getState().outbox.byId)[0]).toMatchObject({
      status: 'queued',
      sent_message_id: 'srv-files',
      files: [{ name: 'a.txt' }, { name: 'b.txt' }],
    });
    t.online.dispatchEvent(new Event('online'));
    await vi.waitFor(() => expect(t.shown()).toEqual([]));
    expect(t.sent).toHaveLength(1);
    expect(await chatDb().outboxFiles.count()).toBe(0);
  });
});
