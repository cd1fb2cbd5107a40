// The check as the realtime handling runs it (store, outlets), and the two ways of showing a
// notification: the shell's module inside the desktop, the page's notification facility in a browser.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { chatApi } from '../../core/chatApi';
import type { User } from '../../core/records';
import { setUser } from '../../state/authSlice';
import { setNotificationSound, setNotificationsEnabled } from '../../state/settingsSlice';
import { createAppStore } from '../../state/store';
import { channel, message } from '../../state/testFixtures';
import { setActiveOrg } from '../../state/workspaceSlice';
import { GOTO_CHANNEL_EVENT, requestNotificationActivation } from './notificationActivation';
import { notifyNewMessage, type NotificationOutlets } from './notifyNewMessage';
import { raiseMessageNotification } from './raiseMessageNotification';

afterEach(() => {
  delete window.__ZELTO__;
  vi.unstubAllGlobals();
  localStorage.clear();
});

async function signedInStore() {
  const store = createAppStore({ platformSignals: false });
  store.dispatch(setUser({ id: 'me', email: 'me@example.com', full_name: 'Me' } as User));
  store.dispatch(setActiveOrg('org1'));
  await store.dispatch(
    chatApi.util.upsertQueryData('listMyChannels', { orgId: 'org1' }, [
      channel('c1', 'org1', { name: 'dev' }),
    ]),
  );
  return store;
}

function outlets(raise: NotificationOutlets['raise'] = async () => {}) {
  return {
    raise: vi.fn(raise),
    play: vi.fn(),
    attended: () => false,
    routeChannelId: () => null,
  } satisfies NotificationOutlets;
}

describe('notifyNewMessage', () => {
  it('shows the notification and plays the chosen sound, also when showing fails', async () => {
    const store = await signedInStore();
    store.dispatch(setNotificationSound('knock'));
    const out = outlets(() => Promise.reject(new Error('no notifications here')));
    store.dispatch(
      notifyNewMessage(message('c1', 1, { author_id: 'ada', author_name: 'Ada', body: 'hi *there*' }), out),
    );
    expect(out.raise).toHaveBeenCalledWith('Ada · #dev', 'hi there', 'c1');
    expect(out.play).toHaveBeenCalledWith('knock');
  });

  it('does neither with notifications off, and a thread reply counts like any message', async () => {
    const store = await signedInStore();
    const out = outlets();
    const reply = message('c1', 2, { author_id: 'ada', parent_message_id: 'c1-m0001' });
    store.dispatch(notifyNewMessage(reply, out));
    expect(out.raise).toHaveBeenCalledTimes(1);
    store.dispatch(setNotificationsEnabled(false));
    store.dispatch(notifyNewMessage(reply, out));
    expect(out.raise).toHaveBeenCalledTimes(1);
    expect(out.play).toHaveBeenCalledTimes(1);
  });
});

/** A recording stand-in for the shell's bridge; `refuse` lists commands that fail. */
function fakeShell(answers: Record<string, unknown>, refuse: string[] = []) {
  const calls: [string, Record<string, unknown>][] = [];
  const unregistered: number[] = [];
  window.__ZELTO__ = {
    label: 'main',
    invoke: async (command, args = {}) => {
      calls.push([command, args]);
      if (refuse.includes(command)) throw new Error(`plugin not found: ${command}`);
      return answers[command] ?? null;
    },
    registerCallback: () => 7,
    unregisterCallback: (id) => void unregistered.push(id),
  };
  return { calls, unregistered };
}

describe('raiseMessageNotification inside the desktop', () => {
  it.each([
    ['already permitted', { 'plugin:notification|is_permission_granted': true }, [], true],
    [
      'permitted on request',
      {
        'plugin:notification|is_permission_granted': false,
        'plugin:notification|request_permission': 'granted',
      },
      [],
      true,
    ],
    [
      'refused on request',
      {
        'plugin:notification|is_permission_granted': false,
        'plugin:notification|request_permission': 'denied',
      },
      [],
      false,
    ],
    ['a failing shell', {}, ['plugin:notification|is_permission_granted'], false],
  ])('%s: notifies accordingly and always asks for attention', async (_name, answers, refuse, shown) => {
    const { calls } = fakeShell(answers, refuse);
    await raiseMessageNotification('Ada · #dev', 'hi', 'c1');
    const notify = calls.filter(([command]) => command === 'plugin:notification|notify');
    expect(notify).toEqual(
      shown
        ? [
            [
              'plugin:notification|notify',
              { options: { title: 'Ada · #dev', body: 'hi', extra: { channelId: 'c1' } } },
            ],
          ]
        : [],
    );
    expect(calls.at(-1)).toEqual([
      'plugin:window|request_user_attention',
      { label: 'main', value: { type: 'Informational' } },
    ]);
  });

  it('asks for activation events under both names and drops the listener when refused', async () => {
    const refused = ['plugin:notification|register_listener', 'plugin:notification|registerListener'];
    const { calls, unregistered } = fakeShell({}, refused);
    await requestNotificationActivation();
    expect(calls).toEqual(refused.map((command) => [command, { event: 'actionPerformed', handler: 7 }]));
    expect(unregistered).toEqual([7]);
  });
});

describe('raiseMessageNotification in a browser', () => {
  function fakeNotifications(permission: NotificationPermission) {
    const shown: { title: string; options: NotificationOptions; close: () => void; onclick?: () => void }[] =
      [];
    const requestPermission = vi.fn(async () => 'granted');
    class FakeNotification {
      static permission = permission;
      static requestPermission = requestPermission;
      onclick?: () => void;
      close = vi.fn();
      constructor(title: string, options: NotificationOptions) {
        shown.push(Object.assign(this, { title, options }));
      }
    }
    vi.stubGlobal('Notification', FakeNotification);
    return { shown, requestPermission };
  }

  it('shows nothing and prompts for nothing while permission is undecided', async () => {
    const { shown, requestPermission } = fakeNotifications('default');
    await raiseMessageNotification('t', 'b', 'c1');
    expect(shown).toEqual([]);
    expect(requestPermission).not.toHaveBeenCalled();
  });

  it('tags by channel, and a click focuses the window and opens the channel', async () => {
    const { shown } = fakeNotifications('granted');
    const focus = vi.spyOn(window, 'focus').mockImplementation(() => {});
    const goto = vi.fn();
    window.addEventListener(GOTO_CHANNEL_EVENT, goto);
    await raiseMessageNotification('Ada · #dev', 'hi', 'c1');
    expect(shown).toMatchObject([{ title: 'Ada · #dev', options: { body: 'hi', tag: 'c1' } }]);
    shown[0]!.onclick!();
    expect(focus).toHaveBeenCalled();
    expect((goto.mock.calls[0]![0] as CustomEvent).detail).toBe('c1');
    expect(shown[0]!.close).toHaveBeenCalled();
    window.removeEventListener(GOTO_CHANNEL_EVENT, goto);
  });
});
