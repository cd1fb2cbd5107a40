// The interface's data layer (catalogue, store, session operations, offline database) against the
// real local service: sign-in by one-time code, lists written through to the database, the shared
// refresh after the access token expires, and the offline answers once the service is gone.
import 'fake-indexeddb/auto';
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chatApi } from '../../core/chatApi';
import { overrideConfig } from '../../core/config';
import type { Channel, Message } from '../../core/records';
import { currentAccessToken, currentRefreshToken } from '../../core/sessionTokens';
import { memoryTokenStore, setTokenStore } from '../../core/tokenStore';
import {
  readChannelMessages,
  readOrgChannels,
  readOrganizations,
  whenCacheIdle,
} from '../../state/offlineCache';
import { sendOtp, verifyOtp } from '../../state/sessionActions';
import { createAppStore } from '../../state/store';
import { SERVICE_BIN, startService, type RunningService } from '../support/service';

type Store = ReturnType<typeof createAppStore>;

describe.skipIf(!existsSync(SERVICE_BIN))('data layer against the local service', () => {
  let service: RunningService;
  let store: Store;
  const email = 'ada@example.com';
  let orgId = '';
  let channelA: Channel;
  let sent: Message;

  // Counts refresh requests on their way out, whichever part of the client sends them.
  const realFetch = globalThis.fetch;
  let refreshes = 0;

  beforeAll(async () => {
    // Access tokens live two seconds: short enough to expire within the test, long enough that a
    // request repeated right after the refresh is not refused again on a busy machine.
    service = await startService({ dev: true, accessTtl: 2 });
    overrideConfig({ API_BASE_URL: service.baseUrl });
    setTokenStore(memoryTokenStore());
    globalThis.fetch = (input, init) => {
      const url = input instanceof Request ? input.url : String(input);
      if (url.endsWith('/api/v1/auth/refresh')) refreshes++;
      return realFetch(input, init);
    };
    store = createAppStore({ platformSignals: false });
  });

  afterAll(async () => {
    globalThis.fetch = realFetch;
    await service?.stop();
  });

  it('signs in with the code from the dev mailbox', async () => {
    expect((await store.dispatch(sendOtp({ email }))).meta.requestStatus).toBe('fulfilled');
    const mailbox = (await (
      await realFetch(`${service.baseUrl}/api/v1/dev/mailbox?email=${encodeURIComponent(email)}`)
    ).json()) as { otp: string; purpose: string }[];
    const otp = mailbox.find((m) => m.purpose === 'register')?.otp;
    expect(otp).toMatch(/^\S{6}$/);

    const wrong = await store.dispatch(verifyOtp({ email, otp: otp === '000000' ? '111111' : '000000' }));
    expect(wrong.meta.requestStatus).toBe('rejected');
    expect(store.getState().auth.error).toBeTruthy();

    const result = await store.dispatch(verifyOtp({ email, otp: otp! }));
    expect(result.payload).toMatchObject({ user: { email }, requiresOnboarding: true });
    expect(store.getState().auth).toMatchObject({ isAuthenticated: true, error: null, user: { email } });
    expect(currentAccessToken()).toBeTruthy();
    expect(currentRefreshToken()).toBeTruthy();
  });

  it('lists organisations and channels and writes them through to the offline database', async () => {
    const org = await store.dispatch(
      chatApi.endpoints.createOrganization.initiate({ name: 'Acme', slug: 'acme' }),
    );
    expect(org.error).toBeUndefined();
    orgId = org.data!.id;

    const orgs = await store.dispatch(
      chatApi.endpoints.listOrganizations.initiate(undefined, { forceRefetch: true }),
    );
    expect(orgs.data?.map((o) => o.id)).toContain(orgId);

    const created = await store.dispatch(
      chatApi.endpoints.createChannel.initiate({ orgId, name: 'design', type: 'public', member_ids: [] }),
    );
    expect(created.error).toBeUndefined();
    channelA = created.data!;

    const channels = await store.dispatch(
      chatApi.endpoints.listMyChannels.initiate({ orgId }, { forceRefetch: true }),
    );
    expect(channels.data?.map((c) => c.id)).toContain(channelA.id);

    const message = await store.dispatch(
      chatApi.endpoints.sendMessage.initiate({
        orgId,
        channelId: channelA.id,
        body: 'Hello **team**',
        parent_message_id: null,
        client_msg_id: crypto.randomUUID(),
      }),
    );
    expect(message.error).toBeUndefined();
    sent = message.data!;
    const page = await store.dispatch(
      chatApi.endpoints.listMessages.initiate(
        { orgId, channelId: channelA.id, limit: 50 },
        { forceRefetch: true },
      ),
    );
    expect(page.data?.items.map((m) => m.id)).toContain(sent.id);
    expect(page.data?.hasReachedStart).toBe(true);

    await whenCacheIdle();
    expect((await readOrganizations()).map((o) => o.id)).toContain(orgId);
    expect((await readOrgChannels(orgId)).map((c) => c.id).sort()).toEqual(
      channels.data!.map((c) => c.id).sort(),
    );
    const cached = await readChannelMessages(channelA.id, 50);
    expect(cached.items.map((m) => m.id)).toContain(sent.id);
    expect(cached.hasReachedStart).toBe(true);
  });

  it('refreshes an expired access token once for requests that meet 401 together', async () => {
    const before = currentAccessToken();
    // Wait until the service really refuses the token.
    for (let i = 0; i < 100; i++) {
      const res = await realFetch(`${service.baseUrl}/api/v1/users/me`, {
        headers: { authorization: `Bearer ${before}` },
      });
      if (res.status === 401) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    refreshes = 0;
    const results = await Promise.all([
      store.dispatch(chatApi.endpoints.getMe.initiate(undefined, { forceRefetch: true })),
      store.dispatch(chatApi.endpoints.listOrganizations.initiate(undefined, { forceRefetch: true })),
      store.dispatch(chatApi.endpoints.listMyChannels.initiate({ orgId }, { forceRefetch: true })),
    ]);
    for (const result of results) expect(result.error).toBeUndefined();
    expect(refreshes).toBe(1);
    expect(currentAccessToken()).not.toBe(before);
  });

  it('answers from the offline database once the service is gone', async () => {
    await whenCacheIdle();
    await service.stop({ keepData: false });
    const offline = createAppStore({ platformSignals: false });

    const channels = await offline.dispatch(chatApi.endpoints.listMyChannels.initiate({ orgId }));
    expect(channels.data?.map((c) => c.id)).toContain(channelA.id);
    const orgs = await offline.dispatch(chatApi.endpoints.listOrganizations.initiate());
    expect(orgs.data?.map((o) => o.id)).toContain(orgId);
    const page = await offline.dispatch(
      chatApi.endpoints.listMessages.initiate({ orgId, channelId: channelA.id, limit: 50 }),
    );
    expect(page.data).toMatchObject({ fromCache: true, hasReachedStart: true });
    expect(page.data?.items.map((m) => m.id)).toContain(sent.id);

    // Without an offline read, the unreachable service is reported as it is.
    const roles = await offline.dispatch(chatApi.endpoints.listRoles.initiate({ orgId }));
    expect(roles.error).toMatchObject({ status: 'FETCH_ERROR' });
  });
});
