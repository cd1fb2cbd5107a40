import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { chatApi } from '../core/chatApi';
import type { User } from '../core/records';
import { currentAccessToken, currentRefreshToken, setTokenStore } from '../core/index';
import { logout, setUser } from './authSlice';
import { chatDb } from './db';
import { saveDraft } from './drafts';
import {
  bindCacheToUser,
  putMessages,
  readChannelMessages,
  readOrganizations,
  replaceOrgChannels,
  whenCacheIdle,
  wipeCache,
} from './offlineCache';
import { prefillChannelList, prefillMessages } from './prefill';
import {
  completeExternalLogin,
  github,
  google,
  login,
  logoutUser,
  register,
  restoreSession,
  sendLoginOtp,
  sendOtp,
  verifyLoginOtp,
  verifyOtp,
} from './sessionActions';
import { createAppStore } from './store';
import { channel, member, message } from './testFixtures';

const API = 'http://127.0.0.1:8787/api/v1';
const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => server.resetHandlers());
afterAll(() => server.close());

const me: User = { id: 'u1', email: 'ada@example.com', full_name: 'Ada' };
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

beforeEach(async () => {
  localStorage.clear();
  setTokenStore(null);
  await whenCacheIdle();
  await wipeCache();
});

function newStore() {
  return createAppStore({ platformSignals: false });
}

describe('write-through of service answers', () => {
  it('stores fetched pages, marks the start, prunes, and never writes back an offline answer', async () => {
    const store = newStore();
    await replaceOrgChannels('org1', [channel('c1')]);
    const newest = range(352, 401)
      .map((n) => message('c1', n))
      .reverse();
    const oldest = range(1, 30)
      .map((n) => message('c1', n))
      .reverse();
    await putMessages(
      'org1',
      range(1, 351).map((n) => message('c1', n)),
    );
    await whenCacheIdle();
    server.use(
      http.get(`${API}/organizations/org1/channels/c1/messages`, ({ request }) =>
        HttpResponse.json(new URL(request.url).searchParams.get('before') ? oldest : newest),
      ),
    );

    await store.dispatch(
      chatApi.endpoints.listMessages.initiate({ orgId: 'org1', channelId: 'c1', limit: 50 }),
    );
    await whenCacheIdle();
    // 351 cached + 50 fetched = 401 rows: back to the newest 300.
    expect(await chatDb().messages.count()).toBe(300);
    expect((await chatDb().channels.get('c1'))?.has_reached_start).toBe(false);

    await store.dispatch(
      chatApi.endpoints.listMessages.initiate({
        orgId: 'org1',
        channelId: 'c1',
        limit: 50,
        before: oldest[0]!.created_at,
      }),
    );
    await whenCacheIdle();
    expect((await chatDb().channels.get('c1'))?.has_reached_start).toBe(true); // 30 < 50: the start

    // Offline: the answer comes from the database and must not be stored again.
    await chatDb().messages.toCollection().modify({ cached_at: 1 });
    server.use(http.get(`${API}/organizations/org1/channels/c1/messages`, () => HttpResponse.error()));
    const offline = await store.dispatch(
      chatApi.endpoints.listMessages.initiate({ orgId: 'org1', channelId: 'c1', limit: 50, before: '2027' }),
    );
    expect(offline.isSuccess).toBe(true);
    expect(offline.data?.fromCache).toBeUndefined(); // merged into pages that came from the service
    await whenCacheIdle();
    expect((await chatDb().messages.toArray()).filter((m) => m.cached_at !== 1)).toEqual([]);
  });

  it('deletes the stored messages that a fetched page no longer holds, within the span it covers only', async () => {
    const store = newStore();
    await replaceOrgChannels('org1', [channel('c1')]);
    const reply = message('c1', 4, { id: 'reply', parent_message_id: 'c1-m0003' });
    await putMessages('org1', [...range(1, 6).map((n) => message('c1', n)), reply]);
    await whenCacheIdle();
    // The service lost m5 (deleted while this client was away); m1 and m2 lie below its page of 3.
    server.use(
      http.get(`${API}/organizations/org1/channels/c1/messages`, () =>
        HttpResponse.json([6, 4, 3].map((n) => message('c1', n))),
      ),
    );
    await store.dispatch(
      chatApi.endpoints.listMessages.initiate({ orgId: 'org1', channelId: 'c1', limit: 3 }),
    );
    await whenCacheIdle();
    const stored = (await chatDb().messages.toArray()).map((m) => m.id).sort();
    expect(stored).toEqual(['c1-m0001', 'c1-m0002', 'c1-m0003', 'c1-m0004', 'c1-m0006', 'reply']);
  });

  // The write of every other operation with one, as the row it leaves in the database.
  const reply = message('c1', 9, { parent_message_id: 'c1-m0001' });
  const orgMember = {
    id: 'om1',
    user_id: 'u2',
    full_name: 'Bo',
    email: 'bo@example.com',
    role_name: 'member',
  };
  const org = { id: 'org1', name: 'Acme', slug: 'acme' };
  const msgArgs = { orgId: 'org1', channelId: 'c1', messageId: 'c1-m0009' };
  const base = '/organizations/org1/channels/c1';
  const e = chatApi.endpoints;
  it.each([
    {
      op: 'listOrganizations',
      route: http.get(`${API}/organizations`, () => HttpResponse.json([org])),
      run: () => e.listOrganizations.initiate(),
      stored: async () => readOrganizations(),
      expected: [org],
    },
    {
      op: 'getChannel',
      route: http.get(`${API}${base}`, () => HttpResponse.json(channel('c1'))),
      run: () => e.getChannel.initiate({ orgId: 'org1', channelId: 'c1' }),
      stored: async () => chatDb().channels.get('c1'),
      expected: { ...channel('c1'), has_reached_start: false },
    },
    {
      op: 'getThread',
      route: http.get(`${API}${base}/messages/c1-m0001/thread`, () => HttpResponse.json([reply])),
      run: () => e.getThread.initiate({ ...msgArgs, messageId: 'c1-m0001' }),
      stored: async () => chatDb().messages.get(reply.id),
      expected: { ...reply, org_id: 'org1' },
    },
    {
      op: 'listChannelMembers',
      route: http.get(`${API}${base}/members`, () => HttpResponse.json([member('c1', 'u2')])),
      run: () => e.listChannelMembers.initiate({ orgId: 'org1', channelId: 'c1' }),
      stored: async () => chatDb().members.toArray(),
      expected: [{ ...member('c1', 'u2'), org_id: 'org1' }],
    },
    {
      op: 'listOrgMembers',
      route: http.get(`${API}/organizations/org1/members`, () => HttpResponse.json([orgMember])),
      run: () => e.listOrgMembers.initiate({ orgId: 'org1' }),
      stored: async () => chatDb().orgMembers.toArray(),
      expected: [{ ...orgMember, organization_id: 'org1' }],
    },
    ...(
      [
        [
          'sendMessage',
          http.post(`${API}${base}/messages`, () => HttpResponse.json(reply)),
          () =>
            e.sendMessage.initiate({
              orgId: 'org1',
              channelId: 'c1',
              body: reply.body,
              parent_message_id: reply.parent_message_id,
              client_msg_id: 'local-1',
            }),
        ],
        [
          'editMessage',
          http.patch(`${API}${base}/messages/c1-m0009`, () => HttpResponse.json(reply)),
          () => e.editMessage.initiate({ ...msgArgs, body: reply.body }),
        ],
        [
          'pinMessage',
          http.post(`${API}${base}/messages/c1-m0009/pin`, () => HttpResponse.json(reply)),
          () => e.pinMessage.initiate(msgArgs),
        ],
        [
          'unpinMessage',
          http.post(`${API}${base}/messages/c1-m0009/unpin`, () => HttpResponse.json(reply)),
          () => e.unpinMessage.initiate(msgArgs),
        ],
      ] as const
    ).map(([op, route, run]) => ({
      op,
      route,
      run: run as () => unknown,
      stored: async () => chatDb().messages.get(reply.id),
      expected: { ...reply, org_id: 'org1' },
    })),
  ])('$op writes its answer through', async ({ route, run, stored, expected }) => {
    server.use(route);
    const store = newStore();
    await store.dispatch(run() as never);
    await whenCacheIdle();
    expect(await stored()).toMatchObject(expected as object);
  });

  it('replaces the channel list, and a deleted message leaves the cache', async () => {
    const store = newStore();
    await replaceOrgChannels('org1', [channel('gone'), channel('c1')]);
    await putMessages('org1', [message('gone', 1), message('c1', 1)]);
    server.use(
      http.get(`${API}/organizations/org1/channels`, () => HttpResponse.json([channel('c1')])),
      http.delete(
        `${API}/organizations/org1/channels/c1/messages/c1-m0001`,
        () => new HttpResponse(null, { status: 204 }),
      ),
    );
    await store.dispatch(chatApi.endpoints.listMyChannels.initiate({ orgId: 'org1' }));
    await store.dispatch(
      chatApi.endpoints.deleteMessage.initiate({ orgId: 'org1', channelId: 'c1', messageId: 'c1-m0001' }),
    );
    await whenCacheIdle();
    expect(await chatDb().channels.toCollection().primaryKeys()).toEqual(['c1']);
    expect(await chatDb().messages.count()).toBe(0);
  });

  // An answer to a request sent before a sign-out belongs to the old session; one sent before the
  // cache changed hands (a new user's first lists) belongs to the new user and is kept.
  it.each([
    {
      name: 'drops the answer of a request sent before signing out',
      wipe: async (s: ReturnType<typeof newStore>) => void s.dispatch(logout()),
      left: 0,
    },
    {
      name: 'keeps the answer of a request sent before the cache was bound to a new user',
      wipe: () => bindCacheToUser('bob'),
      left: 1,
    },
  ])('$name', async ({ wipe, left }) => {
    await bindCacheToUser('alice');
    let release!: () => void;
    let reached!: () => void;
    const arrived = new Promise<void>((r) => (reached = r));
    server.use(
      http.get(`${API}/organizations/org1/channels`, async () => {
        reached();
        await new Promise<void>((r) => (release = r));
        return HttpResponse.json([channel('c1')]);
      }),
    );
    const store = newStore();
    const pendingList = store.dispatch(chatApi.endpoints.listMyChannels.initiate({ orgId: 'org1' }));
    await arrived;
    await new Promise((r) => setTimeout(r, 2)); // the wipe happens strictly later
    await wipe(store);
    release();
    await pendingList;
    await whenCacheIdle();
    expect(await chatDb().channels.count()).toBe(left);
  });

  it('answers from the database when the service cannot be reached', async () => {
    const store = newStore();
    await replaceOrgChannels('org1', [channel('c1')]);
    server.use(http.get(`${API}/organizations/org1/channels`, () => HttpResponse.error()));
    const result = await store.dispatch(chatApi.endpoints.listMyChannels.initiate({ orgId: 'org1' }));
    expect(result.data?.map((c) => c.id)).toEqual(['c1']);
    expect(result.data?.[0]).not.toHaveProperty('cached_at');
  });
});

describe('prefill', () => {
  it('fills an empty entry from the database but never replaces a delivered answer', async () => {
    const store = newStore();
    await replaceOrgChannels('org1', [channel('cached')]);
    await putMessages('org1', [message('c1', 1)]);

    await store.dispatch(prefillMessages('org1', 'c1'));
    const entry = chatApi.endpoints.listMessages.select({ orgId: 'org1', channelId: 'c1' })(store.getState());
    expect(entry.data).toMatchObject({
      fromCache: true,
      hasReachedStart: false,
      items: [{ id: 'c1-m0001' }],
    });

    server.use(http.get(`${API}/organizations/org1/channels`, () => HttpResponse.json([channel('fresh')])));
    await store.dispatch(chatApi.endpoints.listMyChannels.initiate({ orgId: 'org1' }));
    await store.dispatch(prefillChannelList('org1'));
    const list = chatApi.endpoints.listMyChannels.select({ orgId: 'org1' })(store.getState());
    expect(list.data?.map((c) => c.id)).toEqual(['fresh']);

    await store.dispatch(prefillMessages('org1', 'empty')); // nothing cached: no entry made
    expect(
      chatApi.endpoints.listMessages.select({ orgId: 'org1', channelId: 'empty' })(store.getState()).data,
    ).toBeUndefined();
  });
});

describe('session operations', () => {
  const tokens = { access_token: 'acc', refresh_token: 'ref', requires_onboarding: true };

  // Each operation: the catalogue call it makes, the body it sends, its result and its failure text.
  it.each([
    {
      name: 'login',
      run: () => login({ email: me.email, password: 'pw' }),
      path: '/auth/login',
      body: { email: me.email, password: 'pw' },
      result: me,
      signsIn: true,
      fallback: 'Login failed',
    },
    {
      name: 'register',
      run: () => register({ email: me.email, full_name: 'Ada' }),
      path: '/auth/register',
      body: { email: me.email, full_name: 'Ada' },
      result: me,
      signsIn: true,
      fallback: 'Registration failed',
    },
    {
      name: 'sendOtp',
      run: () => sendOtp({ email: me.email }),
      path: '/auth/otp/send-register',
      body: { email: me.email },
      result: { email: me.email },
      signsIn: false,
      fallback: 'Failed to send OTP',
    },
    {
      name: 'sendLoginOtp',
      run: () => sendLoginOtp({ email: me.email }),
      path: '/auth/otp/send-login',
      body: { email: me.email },
      result: { email: me.email },
      signsIn: false,
      fallback: 'Failed to send OTP',
    },
    {
      name: 'verifyOtp',
      run: () => verifyOtp({ email: me.email, otp: 'ABC123' }),
      path: '/auth/otp/verify-register',
      body: { email: me.email, otp: 'ABC123' },
      result: { user: me, requiresOnboarding: true },
      signsIn: true,
      fallback: 'OTP verification failed',
    },
    {
      name: 'google',
      run: () => google('google-credential'),
      path: '/auth/google',
      body: { id_token: 'google-credential' },
      result: { user: me, requiresOnboarding: true },
      signsIn: true,
      fallback: 'Google sign-in failed',
    },
    {
      name: 'github',
      run: () => github('github-code'),
      path: '/auth/github',
      body: { code: 'github-code' },
      result: { user: me, requiresOnboarding: true },
      signsIn: true,
      fallback: 'GitHub sign-in failed',
    },
  ])('$name calls $path and reports "$fallback" when unreachable', async (c) => {
    let sent: unknown = null;
    server.use(
      http.post(`${API}${c.path}`, async ({ request }) => {
        sent = await request.json();
        return HttpResponse.json(tokens);
      }),
      http.get(`${API}/users/me`, () => HttpResponse.json(me)),
    );
    const store = newStore();
    const outcome = async (s: ReturnType<typeof newStore>) =>
      ((await s.dispatch(c.run() as never)) as unknown as { payload: unknown }).payload;
    expect(await outcome(store)).toEqual(c.result);
    expect(sent).toEqual(c.body);
    expect(store.getState().auth).toMatchObject({
      user: c.signsIn ? me : null,
      isAuthenticated: c.signsIn,
      isLoading: false,
      error: null,
    });
    expect(currentAccessToken()).toBe(c.signsIn ? 'acc' : null);

    server.use(http.post(`${API}${c.path}`, () => HttpResponse.error()));
    expect(await outcome(newStore())).toBe(c.fallback);
  });

  it('a sign-in answer without an access token fails and keeps the stored session', async () => {
    localStorage.setItem('access_token', 'old');
    localStorage.setItem('refresh_token', 'old-refresh');
    server.use(
      http.post(`${API}/auth/otp/verify-login`, () => HttpResponse.json({ requires_onboarding: false })),
    );
    const store = newStore();
    const result = await store.dispatch(verifyLoginOtp({ email: me.email, otp: '123456' }));
    expect(result.payload).toBe('OTP verification failed');
    expect([currentAccessToken(), currentRefreshToken()]).toEqual(['old', 'old-refresh']);
  });

  it('signs in with a one-time code: tokens, user, persisted user', async () => {
    server.use(
      http.post(`${API}/auth/otp/verify-login`, async ({ request }) =>
        JSON.stringify(await request.json()) === JSON.stringify({ email: me.email, otp: '123456' })
          ? HttpResponse.json(tokens)
          : HttpResponse.json({ message: 'wrong body' }, { status: 400 }),
      ),
      http.get(`${API}/users/me`, ({ request }) =>
        request.headers.get('authorization') === 'Bearer acc'
          ? HttpResponse.json(me)
          : new HttpResponse(null, { status: 401 }),
      ),
    );
    const store = newStore();
    const result = await store.dispatch(verifyLoginOtp({ email: me.email, otp: '123456' }));
    expect(result.payload).toEqual({ user: me, requiresOnboarding: true });
    expect(store.getState().auth).toMatchObject({
      user: me,
      isAuthenticated: true,
      isLoading: false,
      error: null,
    });
    expect([currentAccessToken(), currentRefreshToken()]).toEqual(['acc', 'ref']);
    expect(JSON.parse(localStorage.getItem('user_data')!)).toEqual(me);

    // A store created now starts signed in with the persisted user.
    expect(newStore().getState().auth).toMatchObject({ user: me, isAuthenticated: true, bootstrapped: true });
  });

  it.each([
    {
      name: 'the service message of a refused code',
      verify: () => HttpResponse.json({ message: 'Invalid code' }, { status: 400 }),
      meStatus: 200,
      text: 'Invalid code',
    },
    {
      name: 'the fallback when the service is unreachable',
      verify: () => HttpResponse.error(),
      meStatus: 200,
      text: 'OTP verification failed',
    },
    {
      name: 'the fallback when the user cannot be fetched',
      verify: () => HttpResponse.json(tokens),
      meStatus: 500,
      text: 'OTP verification failed',
    },
  ])('verifyOtp fails with $name', async ({ verify, meStatus, text }) => {
    server.use(
      http.post(`${API}/auth/otp/verify-register`, verify),
      http.get(`${API}/users/me`, () => HttpResponse.json(meStatus === 200 ? me : {}, { status: meStatus })),
    );
    const store = newStore();
    store.dispatch(setUser(me));
    const result = await store.dispatch(verifyOtp({ email: me.email, otp: '000000' }));
    expect(result.payload).toBe(text);
    expect(store.getState().auth).toMatchObject({ isAuthenticated: false, isLoading: false, error: text });
  });

  it('a failing external sign-in keeps the session flag; a failing code request only reports', async () => {
    server.use(
      http.get(`${API}/users/me`, () => HttpResponse.json({ detail: 'expired' }, { status: 403 })),
      http.post(`${API}/auth/otp/send-login`, () => HttpResponse.error()),
    );
    const store = newStore();
    store.dispatch(setUser(me));
    expect((await store.dispatch(completeExternalLogin())).payload).toBe('expired');
    expect(store.getState().auth).toMatchObject({ isAuthenticated: true, error: 'expired' });
    expect((await store.dispatch(sendLoginOtp({ email: me.email }))).payload).toBe('Failed to send OTP');
    expect(store.getState().auth).toMatchObject({
      isAuthenticated: true,
      isLoading: false,
      error: 'Failed to send OTP',
    });
  });

  it('restores a session from the cookie once and marks the store bootstrapped either way', async () => {
    server.use(
      http.post(`${API}/auth/refresh`, () => HttpResponse.json({ access_token: 'new' })),
      http.get(`${API}/users/me`, () => HttpResponse.json(me)),
    );
    const store = newStore();
    expect(store.getState().auth).toMatchObject({ isAuthenticated: false, bootstrapped: false });
    expect((await store.dispatch(restoreSession())).payload).toBe(true);
    expect(store.getState().auth).toMatchObject({ isAuthenticated: true, bootstrapped: true });
    expect(currentAccessToken()).toBe('new');

    server.use(http.post(`${API}/auth/refresh`, () => new HttpResponse(null, { status: 401 })));
    localStorage.clear();
    const signedOut = newStore();
    expect((await signedOut.dispatch(restoreSession())).payload).toBe(false);
    expect(signedOut.getState().auth).toMatchObject({ isAuthenticated: false, bootstrapped: true });
  });

  it.each([
    {
      name: 'logoutUser while offline',
      signOut: (s: ReturnType<typeof newStore>) => s.dispatch(logoutUser()),
    },
    { name: 'the logout action', signOut: (s: ReturnType<typeof newStore>) => s.dispatch(logout()) },
  ])('$name clears the session and empties the offline database', async ({ signOut }) => {
    server.use(http.post(`${API}/auth/logout`, () => HttpResponse.error()));
    localStorage.setItem('access_token', 'acc');
    localStorage.setItem('refresh_token', 'ref');
    const store = newStore();
    store.dispatch(setUser(me));
    await replaceOrgChannels('org1', [channel('c1')]);
    await saveDraft('org1', 'c1', null, 'unsent');
    await signOut(store);
    await whenCacheIdle();

    expect(store.getState().auth).toMatchObject({ user: null, isAuthenticated: false, error: null });
    expect([currentAccessToken(), currentRefreshToken(), localStorage.getItem('user_data')]).toEqual([
      null,
      null,
      null,
    ]);
    expect(await chatDb().channels.count()).toBe(0);
    expect(await chatDb().drafts.count()).toBe(0);
    // The cache works again for the next session of this run.
    await putMessages('org1', [message('c1', 1)]);
    expect((await readChannelMessages('c1', 50)).items).toHaveLength(1);
  });

  it('ends a session the service refuses from any call, keeping what the device holds for the user', async () => {
    server.use(
      http.get(`${API}/organizations`, () => HttpResponse.json({ detail: 'expired' }, { status: 401 })),
      http.post(`${API}/auth/refresh`, () => HttpResponse.json({ detail: 'revoked' }, { status: 401 })),
    );
    localStorage.setItem('access_token', 'acc');
    localStorage.setItem('refresh_token', 'ref');
    localStorage.setItem('user_data', JSON.stringify(me));
    const store = newStore();
    await saveDraft('org1', 'c1', null, 'unsent');
    await store.dispatch(chatApi.endpoints.listOrganizations.initiate());
    await whenCacheIdle();

    expect(store.getState().auth).toMatchObject({ user: null, isAuthenticated: false });
    expect([currentAccessToken(), localStorage.getItem('user_data')]).toEqual([null, null]);
    expect(store.getState().chatApi.queries).toEqual({});
    expect(await chatDb().drafts.count()).toBe(1);
  });
});
