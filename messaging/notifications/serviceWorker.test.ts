// The service worker (assets/sw.js) run against a fake worker scope: push messages become
// notifications, and a click brings the user to the channel.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';

const SOURCE = readFileSync(join(import.meta.dirname, '../../assets/sw.js'), 'utf8');
const ORIGIN = 'https://chat.example';

interface FakeWindow {
  url: string;
  focus: () => Promise<FakeWindow>;
  navigate: (url: string) => Promise<FakeWindow | null>;
}

function fakeWindow(url: string, navigable = true): FakeWindow {
  const client: FakeWindow = {
    url,
    focus: vi.fn(async () => client),
    navigate: vi.fn(async (to: string) => {
      if (!navigable) throw new TypeError('not controlled');
      client.url = new URL(to, url).href;
      return client;
    }),
  };
  return client;
}

type Handler = (event: Record<string, unknown>) => void;

function startWorker(windows: FakeWindow[] = []) {
  const handlers = new Map<string, Handler>();
  const scope = {
    location: new URL(`${ORIGIN}/sw.js`),
    skipWaiting: vi.fn(),
    registration: { showNotification: vi.fn(async () => {}) },
    addEventListener: (type: string, handler: Handler) => handlers.set(type, handler),
  };
  const clients = {
    claim: vi.fn(async () => {}),
    matchAll: vi.fn(async () => windows),
    openWindow: vi.fn(async () => null),
  };
  new Function('self', 'clients', SOURCE)(scope, clients);
  /** Dispatches an event and waits for everything it handed to waitUntil. */
  const dispatch = async (type: string, event: Record<string, unknown> = {}) => {
    const pending: Promise<unknown>[] = [];
    handlers.get(type)!({ ...event, waitUntil: (p: Promise<unknown>) => pending.push(p) });
    await Promise.all(pending);
  };
  return { scope, clients, dispatch };
}

const pushData = (text: string | null) =>
  text === null ? null : { json: () => JSON.parse(text) as unknown, text: () => text };

describe('service worker', () => {
  it('takes over at once', async () => {
    const { scope, clients, dispatch } = startWorker();
    await dispatch('install');
    expect(scope.skipWaiting).toHaveBeenCalled();
    await dispatch('activate');
    expect(clients.claim).toHaveBeenCalled();
  });

  it.each([
    ['no data', null, undefined],
    ['text that is not JSON', 'hello', undefined],
    [
      'a message of a channel',
      JSON.stringify({
        title: 'Ada · #general',
        body: 'Hi there',
        payload: { channel_id: 'c1', message_id: 'm1' },
      }),
      [
        'Ada · #general',
        {
          body: 'Hi there',
          icon: '/favicon.ico',
          data: { channel_id: 'c1', message_id: 'm1' },
          tag: 'channel-c1',
        },
      ],
    ],
    [
      'a message without title, body or channel',
      JSON.stringify({ body: null }),
      ['New message', { body: '', icon: '/favicon.ico', data: {} }],
    ],
  ])('shows a push with %s as it should', async (_, text, shown) => {
    const { scope, dispatch } = startWorker();
    await dispatch('push', { data: pushData(text) });
    if (shown) expect(scope.registration.showNotification).toHaveBeenCalledWith(...shown);
    else expect(scope.registration.showNotification).not.toHaveBeenCalled();
  });

  it.each([
    {
      name: 'navigates and focuses the first window of the app',
      windows: () => [fakeWindow('https://elsewhere.example/'), fakeWindow(`${ORIGIN}/chat/c0`)],
      data: { channel_id: 'c1' },
      focused: 1,
      opened: undefined,
    },
    {
      name: 'opens the channel list when no channel is named',
      windows: () => [fakeWindow(`${ORIGIN}/chat/c0`)],
      data: {},
      focused: 0,
      opened: undefined,
    },
    {
      name: 'opens a new window when none of the app is open',
      windows: () => [fakeWindow('https://elsewhere.example/')],
      data: { channel_id: 'c1' },
      focused: undefined,
      opened: '/chat/c1',
    },
    {
      name: 'opens a new window when the open one cannot be navigated',
      windows: () => [fakeWindow(`${ORIGIN}/login`, false)],
      data: { channel_id: 'c1' },
      focused: undefined,
      opened: '/chat/c1',
    },
  ])('on a click, $name', async ({ windows, data, focused, opened }) => {
    const open = windows();
    const { clients, dispatch } = startWorker(open);
    const notification = { data, close: vi.fn() };
    await dispatch('notificationclick', { notification });
    expect(notification.close).toHaveBeenCalled();
    expect(clients.matchAll).toHaveBeenCalledWith({ type: 'window', includeUncontrolled: true });
    if (focused !== undefined) {
      const target = `${ORIGIN}${data.channel_id ? `/chat/${data.channel_id}` : '/chat'}`;
      expect(open[focused]!.url).toBe(target);
      expect(open[focused]!.focus).toHaveBeenCalled();
    }
    if (opened) expect(clients.openWindow).toHaveBeenCalledWith(opened);
    else expect(clients.openWindow).not.toHaveBeenCalled();
  });
});
