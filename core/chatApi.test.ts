import { configureStore, type Middleware, type UnknownAction } from '@reduxjs/toolkit';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  chatApi,
  insertMessage,
  mergeMessagePage,
  patchChannelMessages,
  removeById,
  replaceById,
  registerOfflineReads,
  setTokenStore,
  RESYNC_MAX_PAGES,
  type Message,
  type MessagePage,
} from './index';
import { noteEventGap } from './listJournal';

const API = 'http://127.0.0.1:8787/api/v1';
const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  server.resetHandlers();
  vi.useRealTimers();
});
afterAll(() => server.close());
beforeEach(() => {
  localStorage.clear();
  setTokenStore(null);
});

function msg(id: string, created_at: string, extra: Partial<Message> = {}): Message {
  return {
    id,
    channel_id: 'c1',
    author_id: 'u',
    author_name: 'U',
    body: id,
    created_at,
    parent_message_id: null,
    reply_count: 0,
    is_pinned: false,
    reactions: [],
    attachments: [],
    ...extra,
  };
}
const at = (n: number) => `2024-01-01T00:00:${String(n).padStart(2, '0')}.000Z`;
const ids = (page: MessagePage | undefined) => page?.items.map((m) => m.id);

function makeStore() {
  const actions: UnknownAction[] = [];
  const record: Middleware = () => (next) => (action) => {
    actions.push(action as UnknownAction);
    return next(action);
  };
  const store = configureStore({
    reducer: {
      [chatApi.reducerPath]: chatApi.reducer,
      auth: (state: { user: { id: string } | null } = { user: { id: 'me' } }) => state,
    },
    middleware: (gdm) =>
      gdm({ serializableCheck: false, immutableCheck: false }).prepend(record).concat(chatApi.middleware),
  });
  return { store, actions };
}
type Store = ReturnType<typeof makeStore>['store'];

/** Counts requests per "METHOD path" and answers with `reply` (default: an empty list). */
function recordRequests(
  reply: (request: Request) => Response | Promise<Response> = () => HttpResponse.json([]),
) {
  const counts = new Map<string, number>();
  const requests: { method: string; url: string; body: string; contentType: string | null }[] = [];
  server.use(
    http.all(`${API}/*`, async ({ request }) => {
      const url = new URL(request.url);
      const key = `${request.method} ${url.pathname.replace('/api/v1', '')}`;
      counts.set(key, (counts.get(key) ?? 0) + 1);
      requests.push({
        method: request.method,
        url: url.pathname.replace('/api/v1', '') + url.search,
        body: await request.clone().text(),
        contentType: request.headers.get('content-type'),
      });
      return reply(request);
    }),
  );
  return { count: (key: string) => counts.get(key) ?? 0, requests };
}

async function settle(store: Store) {
  // Lets every running request and deferred invalidation finish.
  for (let i = 0; i < 20; i++) {
    await new Promise((resolve) => setTimeout(resolve, 5));
    const state = store.getState().chatApi;
    const running = [...Object.values(state.queries), ...Object.values(state.mutations)].some(
      (entry) => entry?.status === 'pending',
    );
    if (!running && i > 2) return;
  }
}

describe('listMessages merge rule', () => {
  const page = (items: Message[], hasReachedStart = false, fromCache?: boolean): MessagePage =>
    fromCache ? { items, hasReachedStart, fromCache } : { items, hasReachedStart };
  const A = msg('a', at(1));
  const B = msg('b', at(2));
  const C = msg('c', at(3));
  const D = msg('d', at(4));
  const T1 = msg('t1', at(5));
  const T2 = msg('t2', at(5));

  it.each([
    ['a disjoint newest page replaces the entry', page([A, B]), page([D, C]), {}, page([D, C])],
    [
      'a disjoint newest page that reaches the start is merged',
      page([B]),
      page([D], true),
      {},
      page([D, B], true),
    ],
    ['an overlapping newest page is merged', page([B, A]), page([C, B]), {}, page([C, B, A])],
    [
      'an older page is merged',
      page([D, C]),
      page([B, A]),
      { before: at(3), beforeId: 'c' },
      page([D, C, B, A]),
    ],
    [
      'an older page that reaches the start sets it',
      page([D, C]),
      page([A], true),
      { before: at(3) },
      page([D, C, A], true),
    ],
    ['once reached, the start stays reached', page([B, A], true), page([C, B]), {}, page([C, B, A], true)],
    ['equal times order by id, greater first', page([T1, A]), page([T2, A]), {}, page([T2, T1, A])],
    ['anything joins an empty entry', page([]), page([B]), {}, page([B])],
    [
      'offline on both sides stays offline',
      page([B], false, true),
      page([B, A], false, true),
      {},
      page([B, A], false, true),
    ],
    ['a service page clears the offline mark', page([B], false, true), page([B, A]), {}, page([B, A])],
    [
      "the service's newest page replaces the offline copy, older rows too",
      page([C, B, A], false, true),
      { ...page([D, C]), span: { from: C, to: null }, removedIds: [] },
      {},
      page([D, C]),
    ],
  ])('%s', (_name, entry, incoming, cursor, expected) => {
    expect(mergeMessagePage(entry, incoming, cursor)).toEqual(expected);
  });

  it('lets the new page copy of a message win', () => {
    const edited = msg('b', at(2), { body: 'edited' });
    expect(mergeMessagePage(page([B, A]), page([edited]), {}).items[0].body).toBe('edited');
  });
});

describe('listMessages entry', () => {
  const fifty = Array.from({ length: 50 }, (_, i) => msg(`m${String(100 + i)}`, at(59 - i)));

  it('keeps all pages of a channel under one key and fetches on a cursor change only', async () => {
    const older = [msg('m050', '2023-12-31T00:00:00.000Z')];
    const svc = recordRequests(({ url }) =>
      HttpResponse.json(new URL(url).searchParams.get('before') ? older : fifty),
    );
    const { store } = makeStore();
    const newest = store.dispatch(
      chatApi.endpoints.listMessages.initiate({ orgId: 'o1', channelId: 'c1', limit: 50 }),
    );
    await newest;
    const cursor = { before: fifty[49].created_at, beforeId: fifty[49].id };
    const olderPage = store.dispatch(
      chatApi.endpoints.listMessages.initiate({ orgId: 'o1', channelId: 'c1', limit: 50, ...cursor }),
    );
    await olderPage;
    const again = store.dispatch(
      chatApi.endpoints.listMessages.initiate({ orgId: 'o1', channelId: 'c1', limit: 50, ...cursor }),
    );
    await again;

    expect(Object.keys(store.getState().chatApi.queries)).toEqual(['listMessages(o1:c1)']);
    const entry = store.getState().chatApi.queries['listMessages(o1:c1)']?.data as MessagePage;
    expect(entry.items).toHaveLength(51);
    expect(entry.hasReachedStart).toBe(true);
    expect(svc.requests.map((r) => r.url)).toEqual([
      '/organizations/o1/channels/c1/messages?limit=50',
      `/organizations/o1/channels/c1/messages?before=${encodeURIComponent(cursor.before)}&before_id=m149&limit=50`,
    ]);
    [newest, olderPage, again].forEach((s) => s.unsubscribe());
  });

  it('provides a tag for every message of the merged entry, after pages, upserts and failed refetches', async () => {
    let down = false;
    recordRequests(({ url }) =>
      down
        ? HttpResponse.json({ detail: 'down' }, { status: 503 })
        : HttpResponse.json(new URL(url).searchParams.get('before') ? [msg('m050', at(0))] : fifty),
    );
    const { store } = makeStore();
    const key = { orgId: 'o1', channelId: 'c1' };
    const tagged = (...messageIds: string[]) =>
      messageIds.map(
        (id) =>
          chatApi.util.selectInvalidatedBy(store.getState(), [{ type: 'Message', id }])[0]?.queryCacheKey,
      );
    const newest = store.dispatch(chatApi.endpoints.listMessages.initiate(key));
    await newest;
    const older = store.dispatch(
      chatApi.endpoints.listMessages.initiate({
        ...key,
        before: fifty[49].created_at,
        beforeId: fifty[49].id,
      }),
    );
    await older;
    await settle(store);
    expect(tagged('m100', 'm149', 'm050')).toEqual(Array(3).fill('listMessages(o1:c1)'));

    await store.dispatch(
      chatApi.util.upsertQueryData('listMessages', key, {
        items: [msg('m200', at(59))],
        hasReachedStart: true,
      }),
    );
    await settle(store);
    expect(tagged('m200', 'm100', 'm050')).toEqual(Array(3).fill('listMessages(o1:c1)'));

    down = true;
    await store.dispatch(chatApi.util.invalidateTags([{ type: 'Message', id: 'LIST-c1' }]));
    await settle(store);
    expect(chatApi.endpoints.listMessages.select(key)(store.getState()).isError).toBe(true);
    expect(tagged('m200', 'm050')).toEqual(Array(2).fill('listMessages(o1:c1)'));
    [newest, older].forEach((s) => s.unsubscribe());
  });

  it('answers from the offline database when unreachable, marked fromCache for listeners', async () => {
    server.use(http.get(`${API}/*`, () => HttpResponse.error()));
    const read = vi.fn(async () => ({ items: [msg('x', at(1))], hasReachedStart: true }));
    const unregister = registerOfflineReads({ listMessages: read });
    const { store, actions } = makeStore();
    const sub = store.dispatch(
      chatApi.endpoints.listMessages.initiate({ orgId: 'o1', channelId: 'c1', before: at(9), beforeId: 'y' }),
    );
    const result = await sub;
    unregister();

    expect(result.data).toEqual({ items: [msg('x', at(1))], hasReachedStart: true, fromCache: true });
    expect(read).toHaveBeenCalledWith('o1', 'c1', { limit: 50, before: at(9), beforeId: 'y' });
    const fulfilled = actions.find((a) => a.type === 'chatApi/executeQuery/fulfilled') as unknown as {
      meta: { baseQueryMeta?: { fromCache?: boolean } };
    };
    expect(fulfilled.meta.baseQueryMeta?.fromCache).toBe(true);
    sub.unsubscribe();
  });

  it('returns the offline error when the database has nothing', async () => {
    server.use(http.get(`${API}/*`, () => HttpResponse.error()));
    const unregister = registerOfflineReads({ listMyChannels: async () => [] });
    const { store } = makeStore();
    const sub = store.dispatch(chatApi.endpoints.listMyChannels.initiate({ orgId: 'o1' }));
    expect((await sub).error).toMatchObject({ status: 'FETCH_ERROR' });
    unregister();
    sub.unsubscribe();
  });

  it('merges upserts as newest pages', async () => {
    recordRequests(() => HttpResponse.json(fifty));
    const { store } = makeStore();
    const sub = store.dispatch(chatApi.endpoints.listMessages.initiate({ orgId: 'o1', channelId: 'c1' }));
    await sub;
    const key = { orgId: 'o1', channelId: 'c1' };
    const select = chatApi.endpoints.listMessages.select(key);

    const known = { ...fifty[3], body: 'changed' };
    await store.dispatch(
      chatApi.util.upsertQueryData('listMessages', key, { items: [known], hasReachedStart: false }),
    );
    expect(select(store.getState()).data?.items).toHaveLength(50);
    expect(select(store.getState()).data?.items[3].body).toBe('changed');

    const stranger = msg('zzz', '2025-01-01T00:00:00.000Z');
    await store.dispatch(
      chatApi.util.upsertQueryData('listMessages', key, { items: [stranger], hasReachedStart: false }),
    );
    expect(ids(select(store.getState()).data)).toEqual(['zzz']);
    sub.unsubscribe();
  });
});

describe('listMessages against what changes while it is on its way', () => {
  const key = { orgId: 'o1', channelId: 'c1' };
  const select = chatApi.endpoints.listMessages.select(key);
  const A = msg('a', at(1));
  const B = msg('b', at(2));
  const C = msg('c', at(3));

  /** The service answers `list()`; while `held` is set, answers wait for its release. */
  function heldService(list: () => Message[]) {
    let release: (() => void) | null = null;
    let arrived: (() => void) | null = null;
    const svc = recordRequests(async () => {
      if (hold) {
        const answer = list(); // read now: the answer is the service's state when it read the list
        arrived?.();
        await new Promise<void>((resolve) => (release = resolve));
        return HttpResponse.json(answer);
      }
      return HttpResponse.json(list());
    });
    let hold = false;
    return {
      svc,
      /** Holds the next answer; resolves once the request has been read by the service. */
      holdNext: () => {
        hold = true;
        return new Promise<void>((resolve) => (arrived = resolve));
      },
      release: () => {
        hold = false;
        release?.();
      },
    };
  }

  it.each([
    ['a new message', [B, A], [B, A], insertMessage(C), ['c', 'b', 'a'], undefined],
    ['an edit', [B, A], [B, A], replaceById({ ...B, body: 'edited' }), ['b', 'a'], 'edited'],
    ['a deletion', [B, A], [B, A], removeById<Message>('b'), ['a'], undefined],
    ['a new message before the first answer', null, [B, A], insertMessage(C), ['c', 'b', 'a'], undefined],
  ] as const)(
    '%s applied during the fetch outlives its older answer',
    async (_name, first, answer, change, expected, bodyOfB) => {
      const service = heldService(() => [...answer]);
      const { store } = makeStore();
      let sub;
      if (first) {
        sub = store.dispatch(chatApi.endpoints.listMessages.initiate(key));
        await sub;
        const read = service.holdNext();
        void store.dispatch(chatApi.util.invalidateTags([{ type: 'Message', id: 'LIST-c1' }]));
        await read;
      } else {
        const read = service.holdNext();
        sub = store.dispatch(chatApi.endpoints.listMessages.initiate(key));
        await read;
      }
      store.dispatch(patchChannelMessages('o1', 'c1', change));
      service.release();
      await settle(store);
      const items = select(store.getState()).data?.items ?? [];
      expect(items.map((m) => m.id)).toEqual(expected);
      if (bodyOfB) expect(items.find((m) => m.id === 'b')?.body).toBe(bodyOfB);
      sub.unsubscribe();
    },
  );

  it('drops what the service no longer returns within the span it answered, and keeps what lies outside', async () => {
    let serverList = [msg('m6', at(6)), msg('m5', at(5)), msg('m4', at(4)), msg('m3', at(3))];
    const svc = recordRequests(({ url }) => {
      const before = new URL(url).searchParams.get('before');
      const older = serverList.filter((m) => !before || m.created_at < before);
      return HttpResponse.json(older.slice(0, 2));
    });
    const { store } = makeStore();
    const sub = store.dispatch(chatApi.endpoints.listMessages.initiate({ ...key, limit: 2 }));
    await sub;
    const older = { ...key, limit: 2, before: at(5), beforeId: 'm5' };
    await store.dispatch(chatApi.endpoints.listMessages.initiate(older, { subscribe: false }));
    expect(ids(select(store.getState()).data)).toEqual(['m6', 'm5', 'm4', 'm3']);
    // m5 and m3 are deleted while the client misses the events.
    serverList = serverList.filter((m) => m.id !== 'm5' && m.id !== 'm3');
    await store.dispatch(
      chatApi.endpoints.listMessages.initiate({ ...key, limit: 2 }, { forceRefetch: true, subscribe: false }),
    );
    await settle(store);
    // The newest page now reads m6, m4: m5 lay inside it and goes; m3 lies below it and stays.
    expect(ids(select(store.getState()).data)).toEqual(['m6', 'm4', 'm3']);
    expect(svc.requests).toHaveLength(3);
    sub.unsubscribe();
  });

  it('refetches from the newest page after paging back, joining the pages loaded', async () => {
    const serverList = [5, 4, 3, 2].map((n) => msg(`m${n}`, at(n)));
    const svc = recordRequests(({ url }) => {
      const before = new URL(url).searchParams.get('before');
      return HttpResponse.json(serverList.filter((m) => !before || m.created_at < before).slice(0, 2));
    });
    const { store } = makeStore();
    const newest = store.dispatch(chatApi.endpoints.listMessages.initiate({ ...key, limit: 2 }));
    await newest;
    const older = store.dispatch(
      chatApi.endpoints.listMessages.initiate({ ...key, limit: 2, before: at(4), beforeId: 'm4' }),
    );
    await older;
    newest.unsubscribe();
    // Three messages arrive while the client is away (more than a page), then it reconnects.
    serverList.unshift(...[8, 7, 6].map((n) => msg(`m${n}`, at(n))));
    svc.requests.length = 0;
    await store.dispatch(chatApi.util.invalidateTags([{ type: 'Message', id: 'LIST-c1' }]));
    await settle(store);

    expect(ids(select(store.getState()).data)).toEqual(['m8', 'm7', 'm6', 'm5', 'm4', 'm3', 'm2']);
    expect(svc.requests.map((r) => new URL(r.url, API).searchParams.get('before'))).toEqual([null, at(7)]);
    older.unsubscribe();
  });
});

describe('listMessages after events may have been missed', () => {
  const key = { orgId: 'o1', channelId: 'c1' };
  const select = chatApi.endpoints.listMessages.select(key);

  /** A channel of `count` messages served `limit` at a time; `down` makes every request fail. */
  function channelService(count: number) {
    const state = {
      list: Array.from({ length: count }, (_, i) => msg(`m${count - i}`, at(count - i))),
      down: false,
    };
    const svc = recordRequests(({ url }) => {
      if (state.down) return HttpResponse.error();
      const params = new URL(url).searchParams;
      const before = params.get('before');
      const limit = Number(params.get('limit'));
      return HttpResponse.json(state.list.filter((m) => !before || m.created_at < before).slice(0, limit));
    });
    return {
      state,
      svc,
      befores: () => svc.requests.map((r) => new URL(r.url, API).searchParams.get('before')),
    };
  }

  async function pageBack(store: Store, limit: number) {
    const items = select(store.getState()).data?.items ?? [];
    const oldest = items[items.length - 1];
    await store.dispatch(
      chatApi.endpoints.listMessages.initiate(
        { ...key, limit, before: oldest.created_at, beforeId: oldest.id },
        { subscribe: false },
      ),
    );
  }

  it.each([
    // A plain invalidation (no gap) joins at the first overlap: the old row is not asked for again.
    ['nothing missed', 'none', [null], 'm3'],
    ['the socket dropped and reopened', 'gap', [null, at(5)], 'edited'],
    ['older rows read from the offline database', 'offline', [null, at(5)], 'edited'],
  ] as const)('a resync after %s checks what it must', async (_name, how, befores, bodyOfM3) => {
    const service = channelService(6);
    const unregister = registerOfflineReads({
      listMessages: async () => ({ items: [msg('m4', at(4)), msg('m3', at(3))], hasReachedStart: false }),
    });
    const { store } = makeStore();
    const sub = store.dispatch(chatApi.endpoints.listMessages.initiate({ ...key, limit: 2 }));
    await sub;
    service.state.down = how === 'offline';
    await pageBack(store, 2);
    service.state.down = false;
    expect(ids(select(store.getState()).data)).toEqual(['m6', 'm5', 'm4', 'm3']);

    // m3 is edited while this client misses the event.
    service.state.list = service.state.list.map((m) => (m.id === 'm3' ? { ...m, body: 'edited' } : m));
    if (how === 'gap') noteEventGap();
    service.svc.requests.length = 0;
    await store.dispatch(chatApi.util.invalidateTags([{ type: 'Message', id: 'LIST-c1' }]));
    await settle(store);

    const items = select(store.getState()).data?.items ?? [];
    expect(items.map((m) => m.id)).toEqual(['m6', 'm5', 'm4', 'm3']);
    expect(items.find((m) => m.id === 'm3')?.body).toBe(bodyOfM3);
    expect(service.befores()).toEqual(befores);
    unregister();
    sub.unsubscribe();
  });

  it('lets go of the history a resync cannot check within its pages, and pages it in again', async () => {
    const service = channelService(RESYNC_MAX_PAGES + 2);
    const { store } = makeStore();
    const sub = store.dispatch(chatApi.endpoints.listMessages.initiate({ ...key, limit: 1 }));
    await sub;
    for (let i = 0; i < RESYNC_MAX_PAGES + 1; i++) await pageBack(store, 1);
    expect(select(store.getState()).data?.items).toHaveLength(RESYNC_MAX_PAGES + 2);

    noteEventGap();
    service.svc.requests.length = 0;
    await store.dispatch(chatApi.util.invalidateTags([{ type: 'Message', id: 'LIST-c1' }]));
    await settle(store);
    expect(service.svc.requests).toHaveLength(RESYNC_MAX_PAGES);
    const page = select(store.getState()).data;
    expect(page?.items).toHaveLength(RESYNC_MAX_PAGES);
    expect(page?.hasReachedStart).toBe(false);

    await pageBack(store, 1);
    expect(ids(select(store.getState()).data)?.at(-1)).toBe('m2');
    sub.unsubscribe();
  });
});

describe('tags and invalidation', () => {
  it('shares one request between two subscribers of an entry', async () => {
    const svc = recordRequests();
    const { store } = makeStore();
    const a = store.dispatch(chatApi.endpoints.listOrgMembers.initiate({ orgId: 'o1' }));
    const b = store.dispatch(chatApi.endpoints.listOrgMembers.initiate({ orgId: 'o1' }));
    await Promise.all([a, b]);
    expect(svc.count('GET /organizations/o1/members')).toBe(1);
    a.unsubscribe();
    b.unsubscribe();
  });

  it('refetches the subscribed entries of a tag in every organisation and drops unsubscribed ones', async () => {
    const svc = recordRequests((request) =>
      request.method === 'POST' ? HttpResponse.json({ id: 'i9' }) : HttpResponse.json([{ id: 'i1' }]),
    );
    const { store } = makeStore();
    const subA = store.dispatch(chatApi.endpoints.listInvitations.initiate({ orgId: 'A' }));
    const subB = store.dispatch(chatApi.endpoints.listInvitations.initiate({ orgId: 'B' }));
    const subC = store.dispatch(chatApi.endpoints.listInvitations.initiate({ orgId: 'C' }));
    await Promise.all([subA, subB, subC]);
    subC.unsubscribe();

    await store.dispatch(
      chatApi.endpoints.createInvitation.initiate({ orgId: 'A', email: 'x@y', role_id: 'r' }),
    );
    await settle(store);
    expect(svc.count('GET /organizations/A/invitations')).toBe(2);
    expect(svc.count('GET /organizations/B/invitations')).toBe(2);
    expect(svc.count('GET /organizations/C/invitations')).toBe(1);
    expect(chatApi.endpoints.listInvitations.select({ orgId: 'C' })(store.getState()).data).toBeUndefined();
    subA.unsubscribe();
    subB.unsubscribe();
  });

  it('collects invalidations while requests run and refetches once afterwards', async () => {
    let releaseSlow!: () => void;
    const slowGate = new Promise<void>((resolve) => (releaseSlow = resolve));
    const svc = recordRequests(async (request) => {
      if (request.url.endsWith('/roles')) await slowGate;
      return HttpResponse.json(request.method === 'GET' ? [] : {});
    });
    const { store } = makeStore();
    const channels = store.dispatch(chatApi.endpoints.listMyChannels.initiate({ orgId: 'o1' }));
    await channels;
    const slow = store.dispatch(chatApi.endpoints.listRoles.initiate({ orgId: 'o1' }));

    await store.dispatch(chatApi.endpoints.createDM.initiate({ orgId: 'o1', member_ids: ['u2'] }));
    await store.dispatch(chatApi.endpoints.deleteChannel.initiate({ orgId: 'o1', channelId: 'c1' }));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(svc.count('GET /organizations/o1/channels')).toBe(1);

    releaseSlow();
    await slow;
    await settle(store);
    expect(svc.count('GET /organizations/o1/channels')).toBe(2);
    channels.unsubscribe();
    slow.unsubscribe();
  });

  it('lets a failed list fetch be retried by its tag; a failed mutation still invalidates', async () => {
    let fail = true;
    const svc = recordRequests((request) =>
      request.method === 'GET' && fail
        ? HttpResponse.json({ detail: 'down' }, { status: 503 })
        : HttpResponse.json(request.method === 'GET' ? [] : { detail: 'no' }, {
            status: request.method === 'GET' ? 200 : 403,
          }),
    );
    const { store } = makeStore();
    const sub = store.dispatch(chatApi.endpoints.listMyChannels.initiate({ orgId: 'o1' }));
    expect((await sub).isError).toBe(true);
    fail = false;
    const marked = await store.dispatch(
      chatApi.endpoints.markChannelRead.initiate({ orgId: 'o1', channelId: 'c1', message_id: 'm1' }),
    );
    expect('error' in marked).toBe(true);
    await settle(store);
    expect(svc.count('GET /organizations/o1/channels')).toBe(2);
    expect(chatApi.endpoints.listMyChannels.select({ orgId: 'o1' })(store.getState()).isSuccess).toBe(true);
    sub.unsubscribe();
  });

  it('keeps the per-channel tags of a channel list whose refetch failed', async () => {
    let listStatus = 200;
    const svc = recordRequests((request) =>
      request.method === 'GET'
        ? HttpResponse.json(listStatus === 200 ? [{ id: 'c1' }] : { detail: 'down' }, { status: listStatus })
        : new HttpResponse(null, { status: 204 }),
    );
    const { store } = makeStore();
    const sub = store.dispatch(chatApi.endpoints.listMyChannels.initiate({ orgId: 'o1' }));
    await sub;
    listStatus = 503;
    store.dispatch(chatApi.util.invalidateTags([{ type: 'Channel', id: 'LIST' }]));
    await settle(store);
    expect(chatApi.endpoints.listMyChannels.select({ orgId: 'o1' })(store.getState()).isError).toBe(true);

    listStatus = 200;
    await store.dispatch(
      chatApi.endpoints.updateChannel.initiate({ orgId: 'o1', channelId: 'c1', name: 'renamed' }),
    );
    await settle(store);
    expect(svc.count('GET /organizations/o1/channels')).toBe(3);
    sub.unsubscribe();
  });

  it('invalidates the pinned lists only after a successful pin', async () => {
    let pinStatus = 500;
    const svc = recordRequests((request) =>
      request.method === 'POST'
        ? HttpResponse.json(msg('m1', at(1), { is_pinned: true }), { status: pinStatus })
        : HttpResponse.json([]),
    );
    const { store } = makeStore();
    const pinned = store.dispatch(
      chatApi.endpoints.listPinnedMessages.initiate({ orgId: 'o', channelId: 'c' }),
    );
    const all = store.dispatch(chatApi.endpoints.listAllPinnedMessages.initiate({ orgId: 'o' }));
    await Promise.all([pinned, all]);
    const pin = () =>
      store.dispatch(chatApi.endpoints.pinMessage.initiate({ orgId: 'o', channelId: 'c', messageId: 'm1' }));
    await pin();
    await settle(store);
    expect(svc.count('GET /organizations/o/channels/c/messages/pinned')).toBe(1);
    pinStatus = 200;
    await pin();
    await settle(store);
    expect(svc.count('GET /organizations/o/channels/c/messages/pinned')).toBe(2);
    expect(svc.count('GET /organizations/o/channels/pinned')).toBe(2);
    pinned.unsubscribe();
    all.unsubscribe();
  });
});

describe('lifetimes', () => {
  it.each([
    ['listRoles', 60_000, () => chatApi.endpoints.listRoles.initiate({ orgId: 'o1' })],
    [
      'getThread',
      300_000,
      () => chatApi.endpoints.getThread.initiate({ orgId: 'o1', channelId: 'c1', messageId: 'm1' }),
    ],
    [
      'listMessages',
      300_000,
      () => chatApi.endpoints.listMessages.initiate({ orgId: 'o1', channelId: 'c1' }),
    ],
  ])('drops an unused %s entry after %i ms', async (_name, lifetime, initiate) => {
    recordRequests();
    const { store } = makeStore();
    const sub = store.dispatch(initiate() as never) as unknown as Promise<unknown> & { unsubscribe(): void };
    await sub;
    vi.useFakeTimers();
    sub.unsubscribe();
    const entries = () => Object.keys(store.getState().chatApi.queries).length;
    await vi.advanceTimersByTimeAsync(lifetime - 1_000);
    expect(entries()).toBe(1);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(entries()).toBe(0);
  });
});

describe('requests of the catalogue', () => {
  it.each([
    [
      'a percent-encoded emoji segment',
      () =>
        chatApi.endpoints.removeReaction.initiate({
          orgId: 'o',
          channelId: 'c',
          messageId: 'm',
          emoji: '👍',
          myId: 'me',
        }),
      'DELETE',
      '/organizations/o/channels/c/messages/m/reactions/%F0%9F%91%8D',
      '',
    ],
    [
      'ids with reserved characters',
      () => chatApi.endpoints.getChannel.initiate({ orgId: 'a/b', channelId: 'c?d' }),
      'GET',
      '/organizations/a%2Fb/channels/c%3Fd',
      '',
    ],
    [
      'a JSON body on a DELETE',
      () => chatApi.endpoints.unsubscribePush.initiate({ endpoint: 'https://push/x' }),
      'DELETE',
      '/users/me/push-subscriptions',
      '{"endpoint":"https://push/x"}',
    ],
    [
      'the body of the other arguments',
      () =>
        chatApi.endpoints.updateChannelMember.initiate({
          orgId: 'o',
          channelId: 'c',
          userId: 'u2',
          role: 'admin',
        }),
      'PATCH',
      '/organizations/o/channels/c/members/u2',
      '{"role":"admin"}',
    ],
    [
      'a body without the client-only fields',
      () =>
        chatApi.endpoints.addReaction.initiate({
          orgId: 'o',
          channelId: 'c',
          messageId: 'm',
          emoji: '✅',
          myId: 'me',
          parentMessageId: 'p',
        }),
      'POST',
      '/organizations/o/channels/c/messages/m/reactions',
      '{"emoji":"✅"}',
    ],
    [
      'an explicit false parameter',
      () => chatApi.endpoints.listNotifications.initiate({ unreadOnly: false }),
      'GET',
      '/users/me/notifications?unread_only=false',
      '',
    ],
    [
      'no parameter without arguments',
      () => chatApi.endpoints.listNotifications.initiate(),
      'GET',
      '/users/me/notifications',
      '',
    ],
    [
      'cleaned paging parameters',
      () =>
        chatApi.endpoints.listMessages.initiate({
          orgId: 'o',
          channelId: 'c',
          before: '',
          beforeId: undefined,
        }),
      'GET',
      '/organizations/o/channels/c/messages',
      '',
    ],
  ])('sends %s', async (_name, initiate, method, url, body) => {
    const svc = recordRequests(() => HttpResponse.json([]));
    const { store } = makeStore();
    const sub = store.dispatch(initiate() as never) as unknown as Promise<unknown> & {
      unsubscribe?: () => void;
    };
    await sub;
    sub.unsubscribe?.();
    expect(svc.requests[0]).toMatchObject({ method, url, body });
  });

  it('uploads files as multipart with one part named "file"', async () => {
    let names: string[] = [];
    let contentType: string | null = null;
    server.use(
      http.post(`${API}/users/me/avatar`, async ({ request }) => {
        contentType = request.headers.get('content-type');
        names = [...(await request.formData()).keys()];
        return HttpResponse.json({ id: 'me', email: 'e', full_name: null });
      }),
    );
    const { store } = makeStore();
    await store.dispatch(
      chatApi.endpoints.uploadAvatar.initiate({ file: new File(['png'], 'me.png', { type: 'image/png' }) }),
    );
    expect(names).toEqual(['file']);
    expect(contentType).toMatch(/^multipart\/form-data; boundary=/);
  });
});

describe('completion steps', () => {
  async function seeded(reply: (request: Request) => Response | Promise<Response>) {
    const { store } = makeStore();
    await store.dispatch(
      chatApi.util.upsertQueryData(
        'listMessages',
        { orgId: 'o', channelId: 'c' },
        { items: [msg('p', at(5), { reply_count: 1 }), msg('q', at(4))], hasReachedStart: true },
      ),
    );
    await store.dispatch(
      chatApi.util.upsertQueryData('getThread', { orgId: 'o', channelId: 'c', messageId: 'p' }, [
        msg('r1', at(6), { parent_message_id: 'p' }),
      ]),
    );
    await store.dispatch(
      chatApi.util.upsertQueryData('listMyChannels', { orgId: 'o' }, [
        {
          id: 'c',
          organization_id: 'o',
          name: 'c',
          type: 'public',
          is_archived: false,
          is_starred: false,
          is_muted: false,
          unread_count: 0,
          has_unread_mention: false,
          member_count: 1,
          created_at: at(0),
        },
      ]),
    );
    server.use(http.all(`${API}/*`, ({ request }) => reply(request)));
    const list = () =>
      chatApi.endpoints.listMessages.select({ orgId: 'o', channelId: 'c' })(store.getState()).data!;
    const thread = () =>
      chatApi.endpoints.getThread.select({ orgId: 'o', channelId: 'c', messageId: 'p' })(store.getState())
        .data!;
    const channel = () => chatApi.endpoints.listMyChannels.select({ orgId: 'o' })(store.getState()).data![0];
    return { store, list, thread, channel };
  }

  it('places a sent message and a sent reply in the cached lists once', async () => {
    const top = msg('n', at(9), { client_msg_id: 'k1', channel_id: 'c' });
    const reply = msg('r2', at(10), { parent_message_id: 'p', channel_id: 'c' });
    let answer: Message = top;
    const { store, list, thread } = await seeded(() => HttpResponse.json(answer));
    const send = (parent: string | null) =>
      store.dispatch(
        chatApi.endpoints.sendMessage.initiate({
          orgId: 'o',
          channelId: 'c',
          body: 'b',
          parent_message_id: parent,
          client_msg_id: 'k',
        }),
      );
    await send(null);
    await send(null);
    expect(ids(list())).toEqual(['n', 'p', 'q']);
    answer = reply;
    await send('p');
    expect(list().items[1]).toMatchObject({ id: 'p', reply_count: 2, thread_last_reply_at: at(10) });
    expect(thread().map((m) => m.id)).toEqual(['r1', 'r2']);
  });

  it('shows a reaction at once and undoes it when the call fails', async () => {
    let status = 200;
    const { store, list, thread } = await seeded(() => new HttpResponse(null, { status }));
    const react = (messageId: string, parentMessageId?: string) =>
      store.dispatch(
        chatApi.endpoints.addReaction.initiate({
          orgId: 'o',
          channelId: 'c',
          messageId,
          emoji: '✅',
          myId: 'me',
          parentMessageId,
        }),
      );
    const pending = react('q');
    expect(list().items[1].reactions).toEqual([
      { emoji: '✅', count: 1, reacted_by_me: true, user_ids: ['me'] },
    ]);
    await pending;
    expect(list().items[1].reactions).toHaveLength(1);

    status = 500;
    await react('r1', 'p');
    await settle(store);
    expect(thread()[0].reactions).toEqual([]);
  });

  it('stars a channel for the signed-in user at once and undoes it on failure; others wait', async () => {
    let listed = 0;
    let status = 500;
    const { store, channel } = await seeded((request) => {
      if (request.method === 'GET') {
        // The first answer is the service's state; later refetches stay pending so the undo shows.
        return listed++ === 0 ? HttpResponse.json([channel()]) : new Promise<Response>(() => {});
      }
      return new HttpResponse(null, { status });
    });
    const sidebar = store.dispatch(
      chatApi.endpoints.listMyChannels.initiate({ orgId: 'o' }, { forceRefetch: true }),
    );
    await sidebar;
    const star = (userId: string) =>
      store.dispatch(
        chatApi.endpoints.updateChannelMember.initiate({
          orgId: 'o',
          channelId: 'c',
          userId,
          is_starred: true,
        }),
      );
    const failing = star('me');
    expect(channel()).toMatchObject({ is_starred: true, is_muted: false });
    await failing;
    expect(channel().is_starred).toBe(false);
    status = 200;
    const other = star('someone-else');
    expect(channel().is_starred).toBe(false);
    await other;
    sidebar.unsubscribe();
  });

  it('drops a channel from the cached list once leaving or deleting it succeeded, not before or on failure', async () => {
    let status = 500;
    let fetched = 0;
    const { store, channel } = await seeded((request) => {
      // The list is the service's state once; refetches after the invalidation stay pending.
      if (request.method === 'GET')
        return fetched++ === 0 ? HttpResponse.json([channel()]) : new Promise(() => {});
      return new HttpResponse(null, { status });
    });
    const sidebar = store.dispatch(
      chatApi.endpoints.listMyChannels.initiate({ orgId: 'o' }, { forceRefetch: true }),
    );
    await sidebar;
    const listed = () =>
      chatApi.endpoints.listMyChannels
        .select({ orgId: 'o' })(store.getState())
        .data?.map((c) => c.id);
    const leave = (userId: string) =>
      store.dispatch(chatApi.endpoints.removeChannelMember.initiate({ orgId: 'o', channelId: 'c', userId }));
    await leave('me');
    expect(listed()).toEqual(['c']);
    status = 204;
    await leave('someone-else'); // removing another member keeps the channel
    expect(listed()).toEqual(['c']);
    const leaving = leave('me');
    expect(listed()).toEqual(['c']);
    await leaving;
    expect(listed()).toEqual([]);
    sidebar.unsubscribe();
  });

  it('adds an uploaded attachment once and removes a deleted one optimistically', async () => {
    const attachment = { id: 'a1', filename: 'f.txt', mime_type: 'text/plain', url: '/files/a1' };
    let status = 200;
    const { store, thread } = await seeded(() => HttpResponse.json(attachment, { status }));
    const upload = () =>
      store.dispatch(
        chatApi.endpoints.uploadAttachment.initiate({
          orgId: 'o',
          channelId: 'c',
          messageId: 'r1',
          parentMessageId: 'p',
          file: new Blob(['x']),
        }),
      );
    await upload();
    await upload();
    expect(thread()[0].attachments).toEqual([attachment]);

    status = 500;
    const removal = store.dispatch(
      chatApi.endpoints.deleteAttachment.initiate({
        orgId: 'o',
        channelId: 'c',
        messageId: 'r1',
        attachmentId: 'a1',
        parentMessageId: 'p',
      }),
    );
    expect(thread()[0].attachments).toEqual([]);
    await removal;
    expect(thread()[0].attachments).toEqual([attachment]);
  });

  it('replaces an edited message in the list with the service copy', async () => {
    const { store, list } = await seeded(() =>
      HttpResponse.json(msg('q', at(4), { body: 'new', edited_at: at(8) })),
    );
    await store.dispatch(
      chatApi.endpoints.editMessage.initiate({ orgId: 'o', channelId: 'c', messageId: 'q', body: 'new' }),
    );
    expect(list().items[1]).toMatchObject({ body: 'new', edited_at: at(8) });
  });
});
