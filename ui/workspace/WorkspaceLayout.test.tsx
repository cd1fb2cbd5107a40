import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Channel } from '../../core/records';
import { setTokenStore } from '../../core/tokenStore';
import { whenCacheIdle, wipeCache } from '../../state/offlineCache';
import { createAppStore } from '../../state/store';
import { ChatLanding } from './ChatLanding';
import { WorkspaceLayout } from './WorkspaceLayout';

// The realtime connection, timeline and the other filled-in places have their own tests; here they
// stay empty so that only this screen talks to the (mocked) service.
vi.mock('./slots', () => ({ NotificationActionSlot: () => null, ComposerSlot: () => null }));
vi.mock('../../messaging/realtime/realtimeProvider', async (original) => ({
  ...(await original<object>()),
  RealtimeProvider: ({ children }: { children?: ReactNode }) => <>{children}</>,
}));
vi.mock('../../messaging/outbox/OutboxStarter', () => ({ OutboxStarter: () => null }));
vi.mock('../notifications/NotificationBell', () => ({ NotificationBell: () => null }));
vi.mock('../settings/AccountMenu', () => ({ AccountMenu: () => null }));
vi.mock('../../slates/SlateTabBar', () => ({ SlateTabBar: () => null }));

const API = 'http://127.0.0.1:8787/api/v1';

const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  cleanup();
  server.resetHandlers();
});
afterAll(() => server.close());

const me = { id: 'u1', email: 'ada@example.com', full_name: 'Ada Lovelace' };
const orgs = [
  { id: 'o1', name: 'Acme', slug: 'acme' },
  { id: 'o2', name: 'Beta', slug: 'beta' },
];

function channel(id: string, fields: Partial<Channel> = {}): Channel {
  return {
    id,
    organization_id: 'o1',
    name: id,
    type: 'public',
    is_archived: false,
    is_starred: false,
    is_muted: false,
    unread_count: 0,
    has_unread_mention: false,
    member_count: 2,
    created_at: '2026-01-01T00:00:00Z',
    ...fields,
  };
}

beforeEach(async () => {
  localStorage.clear();
  setTokenStore(null);
  await whenCacheIdle();
  await wipeCache();
  localStorage.setItem('access_token', 'a1');
  localStorage.setItem('user_data', JSON.stringify(me));
});

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname}</output>;
}

function serve(organizations: unknown, channels: Channel[] = [], permissions: string[] = []) {
  server.use(
    http.get(`${API}/organizations`, () =>
      organizations === 'fail' ? HttpResponse.error() : HttpResponse.json(organizations as object),
    ),
    http.get(`${API}/organizations/:orgId/channels`, () => HttpResponse.json(channels)),
    http.get(`${API}/organizations/:orgId/roles/me`, () =>
      HttpResponse.json({ id: 'r', name: 'member', permissions: permissions.map((key) => ({ key })) }),
    ),
    http.get(`${API}/organizations/:orgId/channels/:channelId/members`, ({ params }) =>
      HttpResponse.json([
        {
          id: 'm1',
          channel_id: params.channelId,
          user_id: 'u1',
          full_name: 'Ada Lovelace',
          email: me.email,
          role: 'member',
          is_starred: false,
          is_muted: false,
        },
        {
          id: 'm2',
          channel_id: params.channelId,
          user_id: 'u2',
          full_name: 'Grace Hopper',
          email: 'g@example.com',
          role: 'member',
          is_starred: false,
          is_muted: false,
        },
      ]),
    ),
  );
}

function renderLayout(path = '/chat') {
  const store = createAppStore({ platformSignals: false });
  render(
    <Provider store={store}>
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route element={<WorkspaceLayout />}>
            <Route path="/chat" element={<ChatLanding />} />
            <Route path="/chat/:channelId" element={<p>channel page</p>} />
          </Route>
          <Route path="/onboarding" element={<p>onboarding</p>} />
        </Routes>
        <Where />
      </MemoryRouter>
    </Provider>,
  );
  return store;
}

describe('workspace layout', () => {
  it('replaces a stored organisation the user has left by the first of the list', async () => {
    localStorage.setItem('zelto_active_org', 'gone');
    serve(orgs);
    const store = renderLayout();
    expect(await screen.findByText('No channels yet')).toBeInTheDocument();
    expect(store.getState().workspace.activeOrgId).toBe('o1');
    expect(localStorage.getItem('zelto_active_org')).toBe('o1');
  });

  it('sends a user without workspaces to onboarding, and shows the offline message when the list fails', async () => {
    serve([]);
    renderLayout();
    await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/onboarding'));
    cleanup();

    serve('fail');
    renderLayout();
    expect(await screen.findByText("You're offline")).toBeInTheDocument();
    expect(
      screen.getByText('Reconnect to load your workspaces — your cached chats will appear here.'),
    ).toBeInTheDocument();
  });

  it('lists starred, channels and conversations with their badges, and opens the newest channel', async () => {
    localStorage.setItem('zelto_active_org', 'o2');
    serve(
      orgs,
      [
        channel('general', { last_message_at: '2026-03-01T00:00:00Z', unread_count: 100 }),
        channel('design', { is_starred: true, unread_count: 2, has_unread_mention: true }),
        channel('old', { is_archived: true, last_message_at: '2026-04-01T00:00:00Z' }),
        channel('dm-1', { type: 'dm', name: null }),
      ],
      ['invitation.create'],
    );
    const store = renderLayout();
    await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/chat/old'));
    expect(store.getState().workspace.activeOrgId).toBe('o2');

    const nav = screen.getByRole('navigation', { name: 'Conversations' });
    const section = (title: string) => within(within(nav).getByText(title).closest('section')!);
    expect(
      section('Starred')
        .getAllByRole('link')
        .map((a) => a.textContent),
    ).toEqual(['#design@']);
    expect(
      section('Channels')
        .getAllByRole('link')
        .map((a) => a.textContent),
    ).toEqual(['#general99+', '#design@', 'Browse all channels']);
    await waitFor(() => expect(section('Direct messages').getByRole('link')).toHaveTextContent('Grace'));
    expect(section('Direct messages').getByRole('button', { name: 'Invite people' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Beta/ })).toBeInTheDocument();
  });
});
