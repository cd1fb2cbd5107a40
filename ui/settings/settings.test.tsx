import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import type { ReactNode } from 'react';
import { Provider } from 'react-redux';
import { MemoryRouter, Route, Routes } from 'react-router';
import { playNotificationSound } from '../../messaging/notifications/notificationSound';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTokenStore } from '../../core/tokenStore';
import { ToastHost } from '../../kit/components/ToastHost';
import { TooltipProvider } from '../../kit/components/Tooltip';
import { toast } from '../../kit/toast';
import { whenCacheIdle } from '../../state/offlineCache';
import { createAppStore } from '../../state/store';
import { installZoomShortcuts } from '../zoom';
import { AccountMenu } from './AccountMenu';
import { PreferencesDialog } from './PreferencesDialog';
import { ProfileDialog } from './ProfileDialog';
import { StatusDialog } from './StatusDialog';

const API = 'http://127.0.0.1:8787/api/v1';
const server = setupServer();
beforeAll(() => {
  server.listen({ onUnhandledRequest: 'error' });
  // Radix's select needs these, which jsdom lacks.
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});
afterEach(() => {
  toast.dismiss();
  cleanup();
  server.resetHandlers();
  delete window.__ZELTO__;
  vi.unstubAllGlobals();
});
afterAll(() => server.close());

const me = { id: 'u1', email: 'ada@example.com', full_name: 'Ada Lovelace', title: 'Countess', phone: null };
let sent: { method: string; path: string; body: unknown }[];

beforeEach(() => {
  localStorage.clear();
  setTokenStore(null);
  localStorage.setItem('access_token', 'a1');
  localStorage.setItem('user_data', JSON.stringify(me));
  sent = [];
  const record = async (request: Request) => {
    const type = request.headers.get('content-type') ?? '';
    const body = type.includes('json') ? await request.json() : type.includes('multipart') ? 'file' : null;
    sent.push({ method: request.method, path: new URL(request.url).pathname.replace('/api/v1', ''), body });
  };
  server.use(
    http.get(`${API}/users/me/presence-status`, () =>
      HttpResponse.json({ emoji: '🎯', status_text: 'Focusing' }),
    ),
    http.put(`${API}/users/me/presence-status`, async ({ request }) => {
      await record(request);
      return HttpResponse.json({});
    }),
    http.patch(`${API}/users/me`, async ({ request }) => {
      await record(request);
      return HttpResponse.json({ ...me, ...(sent.at(-1)!.body as object) });
    }),
    http.post(`${API}/users/me/avatar`, async ({ request }) => {
      await record(request);
      return HttpResponse.json({ ...me, image: '/api/v1/images/new' });
    }),
  );
});

function renderWith(children: ReactNode) {
  const store = createAppStore({ platformSignals: false });
  render(
    <Provider store={store}>
      <TooltipProvider>
        <MemoryRouter initialEntries={['/chat']}>
          <Routes>
            <Route path="/chat" element={children} />
            <Route path="/login" element={<p>sign-in screen</p>} />
          </Routes>
        </MemoryRouter>
      </TooltipProvider>
      <ToastHost />
    </Provider>,
  );
  return store;
}

/** A stand-in for the shell's bridge; `answer` decides each command's result. */
function fakeBridge(answer: (command: string) => unknown) {
  const calls: string[] = [];
  window.__ZELTO__ = {
    invoke: async (command: string) => {
      calls.push(command);
      const result = answer(command);
      if (result instanceof Error) throw result;
      return result;
    },
  };
  return calls;
}

vi.mock('../../messaging/notifications/notificationSound', async (original) => ({
  ...(await original<typeof import('../../messaging/notifications/notificationSound')>()),
  playNotificationSound: vi.fn(),
}));

describe('status dialog', () => {
  it('fills from the current status, takes a preset and saves; a failed save keeps it open', async () => {
    const user = userEvent.setup();
    const onOpenChange = vi.fn();
    renderWith(<StatusDialog open onOpenChange={onOpenChange} />);
    const emoji = screen.getByLabelText('Emoji');
    const text = screen.getByLabelText('Status');
    await waitFor(() => expect(text).toHaveValue('Focusing'));
    expect(emoji).toHaveValue('🎯');
    expect(emoji).toHaveAttribute('maxLength', '8');

    await user.click(screen.getByRole('button', { name: 'Out for lunch' }));
    expect(emoji).toHaveValue('🍔');
    expect(text).toHaveValue('Out for lunch');

    server.use(http.put(`${API}/users/me/presence-status`, () => HttpResponse.json({}, { status: 500 })));
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText("Couldn't update your status.")).toBeInTheDocument();
    expect(onOpenChange).not.toHaveBeenCalled();

    server.resetHandlers();
    server.use(
      http.put(`${API}/users/me/presence-status`, async ({ request }) => {
        sent.push({ method: 'PUT', path: '/users/me/presence-status', body: await request.json() });
        return HttpResponse.json({});
      }),
    );
    await user.clear(text);
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Status updated.')).toBeInTheDocument();
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(sent.at(-1)!.body).toEqual({ emoji: '🍔', status_text: null });
  });

  it('"Clear status" sends both as null and closes without an error, also when unreachable', async () => {
    server.use(
      http.put(`${API}/users/me/presence-status`, async ({ request }) => {
        sent.push({ method: 'PUT', path: '', body: await request.json() });
        return HttpResponse.error();
      }),
    );
    const user = userEvent.setup();
    const onOpenChange = vi.fn();
    renderWith(<StatusDialog open onOpenChange={onOpenChange} />);
    await user.click(screen.getByRole('button', { name: 'Clear status' }));
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(sent.map((s) => s.body)).toEqual([{ emoji: null, status_text: null }]);
    expect(screen.queryByText(/Couldn't/)).not.toBeInTheDocument();
  });
});

describe('profile dialog', () => {
  it('saves trimmed fields (only spaces become null) and stores the returned user', async () => {
    const user = userEvent.setup();
    const onOpenChange = vi.fn();
    const store = renderWith(<ProfileDialog open onOpenChange={onOpenChange} />);
    expect(screen.getByLabelText('Full name')).toHaveValue('Ada Lovelace');
    expect(screen.getByLabelText('Email')).toBeDisabled();
    await user.clear(screen.getByLabelText('Full name'));
    await user.type(screen.getByLabelText('Full name'), '  Ada King ');
    await user.clear(screen.getByLabelText('Title'));
    await user.type(screen.getByLabelText('Title'), '   ');
    await user.type(screen.getByLabelText('Phone'), '+44 20');
    await user.click(screen.getByRole('button', { name: 'Save' }));

    expect(await screen.findByText('Profile updated.')).toBeInTheDocument();
    expect(sent).toEqual([
      { method: 'PATCH', path: '/users/me', body: { full_name: 'Ada King', title: null, phone: '+44 20' } },
    ]);
    expect(store.getState().auth.user).toMatchObject({ full_name: 'Ada King', title: null });
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it('uploads a chosen picture, says so, and reports a refused one', async () => {
    const user = userEvent.setup();
    const store = renderWith(<ProfileDialog open onOpenChange={() => {}} />);
    const chooser = screen.getByTestId('avatar-file');
    expect(chooser).toHaveAttribute('accept', 'image/png,image/jpeg,image/gif,image/webp');
    expect(screen.getByText('Click your photo to change it')).toBeInTheDocument();

    await user.upload(chooser, new File(['png'], 'me.png', { type: 'image/png' }));
    expect(await screen.findByText('Avatar updated.')).toBeInTheDocument();
    expect(store.getState().auth.user?.image).toBe('/api/v1/images/new');
    expect(chooser).toHaveValue('');

    server.use(http.post(`${API}/users/me/avatar`, () => HttpResponse.json({}, { status: 415 })));
    await user.upload(chooser, new File(['png'], 'me.png', { type: 'image/png' }));
    expect(await screen.findByText("Couldn't upload that image.")).toBeInTheDocument();
  });
});

describe('preferences dialog', () => {
  it('stores the sound (disabled while notifications are off) and follows the zoom; no desktop rows in a browser', async () => {
    vi.stubGlobal('Notification', { permission: 'granted', requestPermission: vi.fn() });
    const uninstall = installZoomShortcuts();
    const user = userEvent.setup();
    const store = renderWith(<PreferencesDialog open onOpenChange={() => {}} />);
    expect(screen.queryByText('Desktop')).not.toBeInTheDocument();
    expect(screen.queryByText('Keep running in the background')).not.toBeInTheDocument();

    await user.click(screen.getByRole('combobox', { name: 'Notification sound' }));
    await user.click(await screen.findByRole('option', { name: 'Off' }));
    expect(store.getState().settings.notificationSound).toBe('off');
    // Choosing the selected sound again plays it again as a preview.
    vi.mocked(playNotificationSound).mockClear();
    await user.click(screen.getByRole('combobox', { name: 'Notification sound' }));
    await user.click(await screen.findByRole('option', { name: 'Off' }));
    expect(playNotificationSound).toHaveBeenCalledWith('off');

    await user.click(screen.getByRole('switch', { name: 'Message notifications' }));
    expect(store.getState().settings.notificationsEnabled).toBe(false);
    expect(screen.getByRole('combobox', { name: 'Notification sound' })).toBeDisabled();
    expect(JSON.parse(localStorage.getItem('zelto_chat_settings')!)).toMatchObject({
      notificationsEnabled: false,
      notificationSound: 'off',
    });

    // The percentage follows the keyboard shortcuts; the ends disable their buttons.
    for (let i = 0; i < 3; i++) await user.keyboard('{Control>}-{/Control}');
    expect(screen.getByRole('button', { name: 'Reset zoom' })).toHaveTextContent('80%');
    expect(screen.getByRole('button', { name: 'Zoom out' })).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'Reset zoom' }));
    for (let i = 0; i < 4; i++) await user.click(screen.getByRole('button', { name: 'Zoom in' }));
    expect(screen.getByRole('button', { name: 'Reset zoom' })).toHaveTextContent('140%');
    expect(screen.getByRole('button', { name: 'Zoom in' })).toBeDisabled();
    expect(localStorage.getItem('chat_zoom')).toBe('1.4');
    uninstall();
  });

  it('inside the desktop asks for permission, reads the login item on opening and reverts it when the command fails', async () => {
    let loginItem = false;
    const calls = fakeBridge((command) => {
      if (command === 'plugin:notification|is_permission_granted') return false;
      if (command === 'plugin:autostart|is_enabled') return loginItem;
      if (command === 'plugin:autostart|enable') return new Error('not writable');
      if (command === 'plugin:autostart|disable') return ((loginItem = false), null);
      return null;
    });
    localStorage.setItem('zelto_chat_settings', JSON.stringify({ notificationsEnabled: false }));
    loginItem = true;
    const user = userEvent.setup();
    const store = renderWith(<PreferencesDialog open onOpenChange={() => {}} />);
    const login = screen.getByRole('switch', { name: 'Launch on login' });
    await waitFor(() => expect(login).toBeChecked());

    await user.click(login);
    await waitFor(() => expect(calls).toContain('plugin:autostart|disable'));
    expect(login).not.toBeChecked();
    await user.click(login);
    await waitFor(() => expect(calls).toContain('plugin:autostart|enable'));
    await waitFor(() => expect(login).not.toBeChecked());

    await user.click(screen.getByRole('switch', { name: 'Message notifications' }));
    await waitFor(() => expect(store.getState().settings.notificationsEnabled).toBe(true));
    expect(calls).toContain('plugin:notification|request_permission');

    await user.click(screen.getByRole('switch', { name: 'Keep running in the background' }));
    expect(store.getState().settings.runInBackground).toBe(false);
    expect(
      within(screen.getByRole('dialog')).getByText(/^Start Zelto Chat when you sign in to /),
    ).toBeVisible();
  });
});

describe('account menu', () => {
  it('opens the dialogs and logs out to the sign-in screen even when the service is unreachable', async () => {
    server.use(http.post(`${API}/auth/logout`, () => HttpResponse.error()));
    const user = userEvent.setup();
    const store = renderWith(<AccountMenu />);
    await user.click(screen.getByRole('button', { name: 'Account menu' }));
    const menu = await screen.findByRole('menu');
    expect(within(menu).getByText('ada@example.com')).toBeInTheDocument();
    // No push without service workers (jsdom has none).
    expect(within(menu).queryByText('Enable notifications')).not.toBeInTheDocument();
    await user.click(within(menu).getByRole('menuitem', { name: 'Preferences' }));
    expect(await screen.findByRole('heading', { name: 'Preferences' })).toBeInTheDocument();
    await user.keyboard('{Escape}');

    await user.click(screen.getByRole('button', { name: 'Account menu' }));
    await user.click(await screen.findByRole('menuitem', { name: 'Log out' }));
    expect(await screen.findByText('sign-in screen')).toBeInTheDocument();
    expect(store.getState().auth).toMatchObject({ user: null, isAuthenticated: false });
    expect(localStorage.getItem('access_token')).toBeNull();
    expect(localStorage.getItem('user_data')).toBeNull();
    await whenCacheIdle();
  });
});
