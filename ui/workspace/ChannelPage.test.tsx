import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { delay, http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { MemoryRouter, Outlet, Route, Routes, useLocation } from 'react-router';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Channel } from '../../core/records';
import { setTokenStore } from '../../core/tokenStore';
import { putChannel, whenCacheIdle, wipeCache } from '../../state/offlineCache';
import { chatApi } from '../../core/chatApi';
import { insertMessage, patchChannelMessages } from '../../core/listPatches';
import { slateSessionChanged } from '../../state/presenceSlice';
import { createAppStore } from '../../state/store';
import { ToastHost } from '../../kit/components/ToastHost';
import { TooltipProvider } from '../../kit/components/Tooltip';
import { ChannelPage } from './ChannelPage';

// The realtime connection, timeline and the other filled-in places have their own tests; here they
// stay empty so that only this screen talks to the (mocked) service.
vi.mock('../../messaging/realtime/realtimeProvider', async (original) => ({
  ...(await original<object>()),
  RealtimeProvider: ({ children }: { children?: ReactNode }) => <>{children}</>,
}));
vi.mock('../../messaging/outbox/OutboxStarter', () => ({ OutboxStarter: () => null }));
vi.mock('../notifications/NotificationBell', () => ({ NotificationBell: () => null }));
vi.mock('../settings/AccountMenu', () => ({ AccountMenu: () => null }));
vi.mock('../../slates/SlateTabBar', () => ({
  SlateTabBar: (props: { slateOpen: boolean; onShowMessages: () => void }) => (
    <button type="button" aria-pressed={!props.slateOpen} onClick={props.onShowMessages}>
      Messages
    </button>
  ),
}));
vi.mock('./slots', () => ({
  NotificationActionSlot: () => null,
  SlatePaneSlot: (props: { sessionId: string; onClose: () => void }) => (
    <section>
      Slate {props.sessionId}
      <button type="button" onClick={props.onClose}>
        Close slate
      </button>
    </section>
  ),
  ComposerSlot: () => <div>composer</div>,
}));
// The timeline and the thread column have their own tests; here they only open the side panels.
vi.mock('../../messaging/timeline/MessageTimeline', () => ({
  MessageTimeline: (props: {
    unreadCountOnOpen: number;
    onOpenThread: (m: unknown) => void;
    onOpenProfile: (id: string) => void;
    onOpenCodeSession: (id: string) => void;
  }) => (
    <div data-unread-on-open={props.unreadCountOnOpen}>
      <button type="button" onClick={() => props.onOpenCodeSession('s1')}>
        open slate
      </button>
      <button type="button" onClick={() => props.onOpenThread({ id: 'root1' })}>
        open thread
      </button>
      <button type="button" onClick={() => props.onOpenProfile('u2')}>
        open author
      </button>
    </div>
  ),
}));
vi.mock('../../messaging/timeline/ThreadPanel', () => ({
  ThreadPanel: (props: { parent: { id: string } }) => <aside>Thread of {props.parent.id}</aside>,
}));

const API = 'http://127.0.0.1:8787/api/v1';
const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  cleanup();
  server.resetHandlers();
});
afterAll(() => server.close());

const me = { id: 'u1', email: 'ada@example.com', full_name: 'Ada Lovelace' };
const member = (userId: string, fullName: string) => ({
  id: `m-${userId}`,
  channel_id: 'dm1',
  user_id: userId,
  full_name: fullName,
  email: `${userId}@example.com`,
  role: 'member',
  is_starred: false,
  is_muted: false,
});

function conversation(fields: Partial<Channel> = {}): Channel {
  return {
    id: 'dm1',
    organization_id: 'o1',
    name: null,
    type: 'dm',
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
  server.use(
    http.get(`${API}/organizations/o1/channels`, () => HttpResponse.json([conversation()])),
    http.get(`${API}/organizations/o1/channels/:channelId`, ({ params }) =>
      HttpResponse.json(conversation({ id: String(params.channelId) })),
    ),
    http.get(`${API}/organizations/o1/channels/:channelId/members`, () =>
      HttpResponse.json([member('u1', 'Ada Lovelace'), member('u2', 'Grace Hopper')]),
    ),
    http.get(`${API}/organizations/o1/channels/:channelId/messages/pinned`, () =>
      HttpResponse.json([{ id: 'p1' }, { id: 'p2' }]),
    ),
    http.get(`${API}/organizations/o1/channels/:channelId/messages`, () => HttpResponse.json([])),
    http.post(`${API}/organizations/o1/channels/:channelId/read`, () => HttpResponse.json({})),
  );
});

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function renderPage(store = createAppStore({ platformSignals: false })) {
  render(
    <Provider store={store}>
      <TooltipProvider>
        <MemoryRouter initialEntries={['/chat/dm1']}>
          <Routes>
            <Route element={<Outlet context={{ orgId: 'o1' }} />}>
              <Route path="/chat/:channelId" element={<ChannelPage />} />
            </Route>
          </Routes>
          <Where />
        </MemoryRouter>
      </TooltipProvider>
      <ToastHost />
    </Provider>,
  );
}

describe('channel page', () => {
  it('shows the conversation header with its counts, and rolls the star back when starring fails', async () => {
    server.use(
      http.patch(`${API}/organizations/o1/channels/dm1/members/u1`, async () => {
        await delay(50);
        return HttpResponse.json({ detail: 'nope' }, { status: 500 });
      }),
    );
    const user = userEvent.setup();
    renderPage();
    expect(await screen.findByRole('button', { name: /Grace Hopper/ })).toBeInTheDocument();
    expect(await screen.findByRole('button', { name: 'Pinned messages' })).toHaveTextContent('2');
    expect(screen.getByRole('button', { name: '2 members' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Star channel' }));
    expect(await screen.findByRole('button', { name: 'Unstar channel' })).toBeInTheDocument();
    expect(await screen.findByText("Couldn't update that channel.")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Star channel' })).toBeInTheDocument());
  });

  it('opens the profile of the person pictured and starts a conversation with them', async () => {
    const created: unknown[] = [];
    server.use(
      http.post(`${API}/organizations/o1/dms`, async ({ request }) => {
        created.push(await request.json());
        return HttpResponse.json(conversation({ id: 'dm9' }));
      }),
    );
    const user = userEvent.setup();
    renderPage();
    await user.click(await screen.findByRole('button', { name: /Grace Hopper/ }));
    expect(await screen.findByText('Profile')).toBeInTheDocument();
    expect(screen.getByText('u2@example.com')).toHaveAttribute('href', 'mailto:u2@example.com');
    await user.click(screen.getByRole('button', { name: 'Message' }));
    await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/chat/dm9'));
    expect(created).toEqual([{ member_ids: ['u2'] }]);
  });

  it('opens with the unread count the sidebar showed, not the offline copy of the channel', async () => {
    // The device stored the channel while it was read; three messages have been counted live since.
    await putChannel(conversation({ unread_count: 0 }));
    server.use(
      http.get(`${API}/organizations/o1/channels/dm1`, async () => {
        await delay(300);
        return HttpResponse.json(conversation({ unread_count: 3 }));
      }),
    );
    const store = createAppStore({ platformSignals: false });
    await store.dispatch(
      chatApi.util.upsertQueryData('listMyChannels', { orgId: 'o1' }, [conversation({ unread_count: 3 })]),
    );
    renderPage(store);
    const timeline = await screen.findByRole('button', { name: 'open thread' });
    expect(timeline.parentElement).toHaveAttribute('data-unread-on-open', '3');
  });

  it('marks what arrives read while a slate covers the timeline', async () => {
    const reads: string[] = [];
    const first = { id: 'x1', channel_id: 'dm1', created_at: '2026-01-02T00:00:00.000Z' };
    server.use(
      http.get(`${API}/organizations/o1/channels/dm1/messages`, () => HttpResponse.json([first])),
      http.post(`${API}/organizations/o1/channels/dm1/read`, async ({ request }) => {
        reads.push(((await request.json()) as { message_id: string }).message_id);
        return HttpResponse.json({});
      }),
    );
    const store = createAppStore({ platformSignals: false });
    const user = userEvent.setup();
    renderPage(store);
    await user.click(await screen.findByRole('button', { name: 'open slate' }));
    expect(await screen.findByText('Slate s1')).toBeInTheDocument();
    await waitFor(() => expect(reads).toEqual(['x1']));
    const later = { ...first, id: 'x2', created_at: '2026-01-02T00:00:01.000Z' };
    store.dispatch(patchChannelMessages('o1', 'dm1', insertMessage(later as never)));
    await waitFor(() => expect(reads).toEqual(['x1', 'x2']));
  });

  it('keeps one side panel: a profile from the header replaces an open thread and back', async () => {
    const user = userEvent.setup();
    renderPage();
    await user.click(await screen.findByRole('button', { name: 'open thread' }));
    expect(screen.getByText('Thread of root1')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /Grace Hopper/ }));
    expect(await screen.findByText('Profile')).toBeInTheDocument();
    expect(screen.queryByText('Thread of root1')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'open thread' }));
    expect(screen.getByText('Thread of root1')).toBeInTheDocument();
    expect(screen.queryByText('Profile')).not.toBeInTheDocument();
  });

  it('shows an opened slate instead of the timeline, composer and side panel, and brings them back', async () => {
    const store = createAppStore({ platformSignals: false });
    store.dispatch(slateSessionChanged({ channelId: 'dm1', sessionId: 's1', title: 'Plan', userId: 'u2' }));
    store.dispatch(slateSessionChanged({ channelId: 'dm1', sessionId: 's2', title: 'Other', userId: 'u2' }));
    const user = userEvent.setup();
    renderPage(store);
    await user.click(await screen.findByRole('button', { name: 'open thread' }));
    await user.click(screen.getByRole('button', { name: 'open slate' }));

    expect(screen.getByText('Slate s1')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Messages' })).toHaveAttribute('aria-pressed', 'false');
    for (const hidden of ['Thread of root1', 'composer', 'open thread'])
      expect(screen.queryByText(hidden)).not.toBeInTheDocument();
    // Opening it reads its notice above the composer; the other slate's notice stays.
    expect(Object.keys(store.getState().presence.slateChangesByChannel.dm1 ?? {})).toEqual(['s2']);

    await user.click(screen.getByRole('button', { name: 'Close slate' }));
    expect(screen.getByText('Thread of root1')).toBeInTheDocument();
    expect(screen.getByText('composer')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'open slate' }));
    await user.click(screen.getByRole('button', { name: 'Messages' }));
    expect(screen.queryByText('Slate s1')).not.toBeInTheDocument();
    expect(screen.getByText('Thread of root1')).toBeInTheDocument();
  });
});
