import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { base64UrlToBytes } from './webPush';

const API = 'http://127.0.0.1:8787/api/v1';
// "-" and "_" and a missing padding: the three things the decoding has to mend.
const PUBLIC_KEY = 'BP-_3q2-7w';
const ENDPOINT = 'https://push.example.com/send/abc';

const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterAll(() => server.close());

let sent: { method: string; body: unknown }[];
// The state lives as long as the page: every test gets a fresh module (and a store built from the
// same fresh catalogue).
let push: typeof import('./webPush');
let store: ReturnType<typeof import('../../state/store').createAppStore>;
beforeEach(async () => {
  vi.resetModules();
  push = await import('./webPush');
  store = (await import('../../state/store')).createAppStore({ platformSignals: false });
  localStorage.setItem('access_token', 'a1');
  sent = [];
  server.use(
    http.get(`${API}/push/vapid-public-key`, () => HttpResponse.json({ public_key: PUBLIC_KEY })),
    http.all(`${API}/users/me/push-subscriptions`, async ({ request }) => {
      sent.push({ method: request.method, body: await request.json() });
      return HttpResponse.json({}, { status: 201 });
    }),
  );
});
afterEach(() => {
  server.resetHandlers();
  vi.unstubAllGlobals();
  delete (navigator as { serviceWorker?: unknown }).serviceWorker;
  delete window.__ZELTO__;
  localStorage.clear();
});

/** A browser with service workers and push: `answer` is what the permission prompt answers. */
function fakeBrowser({ answer = 'granted', existing = false } = {}) {
  const subscription = {
    endpoint: ENDPOINT,
    toJSON: () => ({ endpoint: ENDPOINT, keys: { p256dh: 'p-key', auth: 'a-key' } }),
    unsubscribe: vi.fn(async () => true),
  };
  let subscribed = existing;
  const pushManager = {
    getSubscription: vi.fn(async () => (subscribed ? subscription : null)),
    subscribe: vi.fn(async (_options: PushSubscriptionOptionsInit) => {
      subscribed = true;
      return subscription;
    }),
  };
  const registration = { pushManager };
  const serviceWorker = {
    register: vi.fn(async (_url: string) => registration),
    ready: Promise.resolve(registration),
    getRegistration: vi.fn(async () => registration),
  };
  Object.defineProperty(navigator, 'serviceWorker', { value: serviceWorker, configurable: true });
  vi.stubGlobal('PushManager', class {});
  vi.stubGlobal('Notification', { permission: 'default', requestPermission: vi.fn(async () => answer) });
  push.refreshPushPermission();
  return { subscription, pushManager, serviceWorker };
}

describe('Web Push', () => {
  it.each([false, true])(
    'subscribes (existing subscription: %s) with the decoded key and tells the service',
    async (existing) => {
      const browser = fakeBrowser({ existing });
      await push.enableWebPush(store.dispatch);

      expect(browser.serviceWorker.register).toHaveBeenCalledWith('/sw.js');
      if (existing) {
        expect(browser.pushManager.subscribe).not.toHaveBeenCalled();
      } else {
        const options = browser.pushManager.subscribe.mock.calls[0]![0];
        expect(options.userVisibleOnly).toBe(true);
        expect([...(options.applicationServerKey as Uint8Array)]).toEqual([
          ...Buffer.from(PUBLIC_KEY, 'base64url'),
        ]);
      }
      expect(sent).toEqual([
        { method: 'POST', body: { endpoint: ENDPOINT, keys: { p256dh: 'p-key', auth: 'a-key' } } },
      ]);
      expect(push.webPushState()).toEqual({ permission: 'granted', isSubscribed: true, isBusy: false });
    },
  );

  it('stops at a refused permission', async () => {
    const browser = fakeBrowser({ answer: 'denied' });
    await push.enableWebPush(store.dispatch);
    expect(browser.serviceWorker.register).not.toHaveBeenCalled();
    expect(sent).toEqual([]);
    expect(push.webPushState()).toEqual({ permission: 'denied', isSubscribed: false, isBusy: false });
  });

  it('leaves the device unsubscribed and not busy when the service refuses the subscription', async () => {
    fakeBrowser();
    server.use(
      http.post(`${API}/users/me/push-subscriptions`, () =>
        HttpResponse.json({ detail: 'no' }, { status: 422 }),
      ),
    );
    await expect(push.enableWebPush(store.dispatch)).rejects.toThrow();
    expect(push.webPushState()).toMatchObject({ isSubscribed: false, isBusy: false });
  });

  it('unsubscribes locally even when the service cannot be told', async () => {
    const browser = fakeBrowser();
    await push.enableWebPush(store.dispatch);
    server.use(http.delete(`${API}/users/me/push-subscriptions`, () => HttpResponse.error()));
    await push.disableWebPush(store.dispatch);
    expect(browser.subscription.unsubscribe).toHaveBeenCalled();
    expect(push.webPushState()).toMatchObject({ isSubscribed: false, isBusy: false });
  });

  it('counts as unsupported inside the desktop shell and without a push manager', async () => {
    for (const setUp of [
      () => (window.__ZELTO__ = { invoke: async () => null }),
      () => vi.stubGlobal('PushManager', undefined),
    ]) {
      const browser = fakeBrowser();
      setUp();
      push.refreshPushPermission();
      await push.enableWebPush(store.dispatch);
      expect(push.webPushState().permission).toBe('unsupported');
      expect(browser.serviceWorker.register).not.toHaveBeenCalled();
      delete window.__ZELTO__;
    }
  });

  it.each([
    ['AQID', [1, 2, 3]],
    ['-_8', [0xfb, 0xff]],
    ['_w', [0xff]],
  ])('decodes the Base64url key %s', (text, bytes) => {
    expect([...base64UrlToBytes(text)]).toEqual(bytes);
  });
});
