import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { overrideConfig } from '../../core/config';
import { currentAccessToken } from '../../core/sessionTokens';
import { memoryTokenStore, setTokenStore } from '../../core/tokenStore';
import { createAppStore } from '../../state/store';
import type { EventDispatch } from './handleRealtimeEvent';
import {
  HEARTBEAT_PERIOD_MS,
  RealtimeConnection,
  RECONNECT_DELAY_MS,
  realtimeUrl,
} from './realtimeConnection';
import { scriptedSockets } from './realtimeTestSocket';

const ORG = 'org1';

interface ServiceScript {
  /** Answer of the token refresh: new tokens, or refused. */
  refresh?: 'new' | 'refused';
}

/** Answers the few REST calls the connection makes, as the service would. */
function fakeService(script: ServiceScript = {}) {
  const calls: string[] = [];
  const fetchStub = vi.fn(async (input: RequestInfo | URL) => {
    const request = input instanceof Request ? input : new Request(String(input));
    const path = new URL(request.url).pathname.replace('/api/v1', '');
    calls.push(path);
    const json = (body: unknown, status = 200) =>
      new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
    if (path.endsWith('/chat/presence')) return json(['u1', 'u2']);
    if (path.endsWith('/chat/presence-statuses'))
      return json([{ user_id: 'u1', emoji: '🌴', status_text: 'Away' }]);
    if (path === '/users/me') {
      return request.headers.get('authorization') === 'Bearer new'
        ? json({ id: 'me' })
        : json({ detail: 'expired' }, 401);
    }
    if (path === '/auth/refresh') {
      return script.refresh === 'new'
        ? json({ access_token: 'new', refresh_token: 'r2' })
        : json({ detail: 'refused' }, 401);
    }
    return json({ detail: 'not found' }, 404);
  });
  vi.stubGlobal('fetch', fetchStub);
  return { calls, count: (suffix: string) => calls.filter((c) => c.endsWith(suffix)).length };
}

function setup(options: { token?: string | null; current?: string | null } = {}) {
  const token = options.token === undefined ? 'tok+/=' : options.token;
  setTokenStore(memoryTokenStore(token ? { access_token: token, refresh_token: 'r1' } : {}));
  const store = createAppStore({ platformSignals: false });
  const actions: { type: string; payload?: unknown }[] = [];
  const dispatch = ((action: unknown) => {
    if (action && typeof action === 'object') actions.push(action as { type: string });
    return store.dispatch(action as never);
  }) as EventDispatch;
  const sockets = scriptedSockets();
  const connectedChanges: boolean[] = [];
  const connection = new RealtimeConnection({
    dispatch,
    orgId: ORG,
    userId: 'me',
    channelIds: ['c1'],
    currentChannelId: () => (options.current === undefined ? 'c1' : options.current),
    onConnectedChange: (value) => connectedChanges.push(value),
    createSocket: sockets.create,
  });
  const invalidated = () =>
    actions.filter((a) => a.type === 'chatApi/invalidateTags').flatMap((a) => a.payload as unknown[]);
  return { store, connection, sockets, connectedChanges, invalidated };
}

describe('RealtimeConnection', () => {
  let connection: RealtimeConnection | null = null;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    overrideConfig({ API_BASE_URL: 'http://svc.test' });
  });

  afterEach(() => {
    connection?.teardown();
    connection = null;
    vi.useRealTimers();
    vi.unstubAllGlobals();
    setTokenStore(null);
  });

  it('opens the stream with the stored token, pings every 30 s and refreshes presence every 60 s', async () => {
    const service = fakeService();
    const t = setup();
    connection = t.connection;
    const socket = t.sockets.last();
    expect(socket.url).toBe(`ws://svc.test/api/v1/organizations/${ORG}/chat/ws?token=tok+/=`);

    // Not open yet: typing notices are dropped quietly.
    t.connection.sendTyping('c1');
    expect(socket.sent).toEqual([]);

    socket.open();
    expect(t.connection.connected).toBe(true);
    expect(t.connectedChanges).toEqual([true]);
    await vi.waitFor(() => expect(t.store.getState().presence.onlineUserIds).toEqual(['u1', 'u2']));
    await vi.waitFor(() =>
      expect(t.store.getState().presence.statusByUserId).toEqual({ u1: { emoji: '🌴', text: 'Away' } }),
    );
    // A first open fetches nothing again.
    expect(t.invalidated()).toEqual([]);

    await vi.advanceTimersByTimeAsync(HEARTBEAT_PERIOD_MS);
    expect(socket.sent).toEqual([{ type: 'presence.ping' }]);
    expect(service.count('/chat/presence')).toBe(1);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_PERIOD_MS);
    expect(socket.sent).toEqual([{ type: 'presence.ping' }, { type: 'presence.ping' }]);
    expect(service.count('/chat/presence')).toBe(2);
    expect(service.count('/chat/presence-statuses')).toBe(2);

    t.connection.sendTyping('c1');
    t.connection.sendTyping('c1', 'p1');
    expect(socket.sent.slice(2)).toEqual([
      { type: 'typing', channel_id: 'c1' },
      { type: 'typing', channel_id: 'c1', thread_id: 'p1' },
    ]);
  });

  it.each([
    { page: 'c1', tags: ['Channel:LIST', 'Notification:LIST', 'Message:LIST-c1', 'Thread'] },
    { page: null, tags: ['Channel:LIST', 'Notification:LIST', 'Thread'] },
  ])(
    'reconnects 2000 ms after every close, without back-off, and resyncs on reopen (page $page)',
    async ({ page, tags }) => {
      fakeService();
      const t = setup({ current: page });
      connection = t.connection;
      t.sockets.last().open();
      t.sockets.last().drop();
      expect(t.connection.connected).toBe(false);
      for (let attempt = 2; attempt <= 5; attempt++) {
        await vi.advanceTimersByTimeAsync(RECONNECT_DELAY_MS - 1);
        expect(t.sockets.all).toHaveLength(attempt - 1);
        await vi.advanceTimersByTimeAsync(1);
        expect(t.sockets.all).toHaveLength(attempt);
        if (attempt < 5) t.sockets.last().drop(); // refused while the service is away
      }
      expect(t.invalidated()).toEqual([]);
      t.sockets.last().open();
      expect(
        t
          .invalidated()
          .map((tag) =>
            typeof tag === 'string' ? tag : `${(tag as { type: string }).type}:${(tag as { id: string }).id}`,
          ),
      ).toEqual(tags);
      // The heartbeat of the dropped socket stopped; only the open one pings.
      await vi.advanceTimersByTimeAsync(HEARTBEAT_PERIOD_MS);
      expect(t.sockets.all.map((s) => s.sent.length)).toEqual([0, 0, 0, 0, 1]);
    },
  );

  it('opens nothing and retries nothing without a stored access token', async () => {
    fakeService();
    const t = setup({ token: null });
    connection = t.connection;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.sockets.all).toEqual([]);
    t.connection.sendTyping('c1');
    expect(t.connection.connected).toBe(false);
  });

  it('drops a frame that is not JSON and handles the next one', () => {
    fakeService();
    const t = setup();
    connection = t.connection;
    const socket = t.sockets.last();
    socket.open();
    socket.receive('{not json');
    socket.receive('"a string"');
    socket.receive({ type: 'presence.online', data: { user_id: 'u9' } });
    expect(t.store.getState().presence.onlineUserIds).toContain('u9');
    expect(socket.closedByClient).toBe(false);
  });

  it('teardown closes the socket, empties presence, ends typing and leaves nothing running', async () => {
    fakeService();
    const t = setup();
    const socket = t.sockets.last();
    socket.open(); // its presence answers are still on their way
    socket.receive({ type: 'typing', channel_id: 'c1', data: { user_id: 'u2' } });
    socket.receive({ type: 'presence.status', data: { user_id: 'u2', emoji: '🎧', status_text: null } });
    t.connection.teardown();

    expect(socket.closedByClient).toBe(true);
    expect(t.connection.connected).toBe(false);
    expect(t.connectedChanges).toEqual([true, false]);
    const presence = () => t.store.getState().presence;
    expect(presence()).toMatchObject({ onlineUserIds: [], statusByUserId: {}, typingByChannel: { c1: [] } });

    // Late presence answers, frames and timers of the discarded setup change nothing.
    await vi.advanceTimersByTimeAsync(60_000);
    socket.onmessage?.({ data: JSON.stringify({ type: 'presence.online', data: { user_id: 'u3' } }) });
    expect(presence().onlineUserIds).toEqual([]);
    expect(presence().statusByUserId).toEqual({});
    expect(t.sockets.all).toHaveLength(1);
  });

  it('takes the refreshed token after the service refuses the token (4401)', async () => {
    const service = fakeService({ refresh: 'new' });
    const t = setup({ token: 'old' });
    connection = t.connection;
    t.sockets.last().open();
    t.sockets.last().drop(4401);
    await vi.advanceTimersByTimeAsync(RECONNECT_DELAY_MS);
    await vi.waitFor(() => expect(t.sockets.all).toHaveLength(2));
    expect(service.count('/auth/refresh')).toBe(1);
    expect(t.sockets.last().url).toMatch(/\?token=new$/);
  });

  it('stops once the refused token cannot be refreshed (4401) and the session has ended', async () => {
    fakeService({ refresh: 'refused' });
    const t = setup({ token: 'old' });
    connection = t.connection;
    t.sockets.last().drop(4401);
    await vi.advanceTimersByTimeAsync(RECONNECT_DELAY_MS * 5);
    expect(currentAccessToken()).toBeNull();
    expect(t.sockets.all).toHaveLength(1);
  });

  it('stops retrying when the user is no longer a member (4403) and fetches the organisations again', async () => {
    fakeService();
    const t = setup();
    connection = t.connection;
    t.sockets.last().drop(4403);
    await vi.advanceTimersByTimeAsync(RECONNECT_DELAY_MS * 5);
    expect(t.sockets.all).toHaveLength(1);
    expect(t.invalidated()).toEqual(['Org']);
  });

  it.each([
    ['http://svc.test', 'ws://svc.test/api/v1/organizations/o/chat/ws?token=a.b'],
    ['https://chat.example.com', 'wss://chat.example.com/api/v1/organizations/o/chat/ws?token=a.b'],
    // No API base: the page's own origin.
    ['', `ws://${location.host}/api/v1/organizations/o/chat/ws?token=a.b`],
  ])('addresses the stream of API base %j', (base, url) => {
    overrideConfig({ API_BASE_URL: base });
    expect(realtimeUrl('o', 'a.b')).toBe(url);
  });
});
