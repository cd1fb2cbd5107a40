import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { MemoryRouter } from 'react-router';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Channel } from '../../core/records';
import { TooltipProvider } from '../../kit/components/Tooltip';
import { whenCacheIdle, wipeCache } from '../../state/offlineCache';
import { createAppStore } from '../../state/store';
import { ChannelManagerDialog } from './ChannelManagerDialog';

const API = 'http://127.0.0.1:8787/api/v1';
const MEMBERS = `${API}/organizations/o1/channels/c1/members`;
const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'bypass' }));
afterEach(() => {
  cleanup();
  server.resetHandlers();
});
afterAll(() => server.close());
beforeEach(async () => {
  localStorage.clear();
  await whenCacheIdle();
  await wipeCache();
  localStorage.setItem('access_token', 'a1');
  localStorage.setItem('user_data', JSON.stringify({ id: 'u1', email: 'ada@example.com', full_name: 'Ada' }));
  server.use(http.get(`${API}/organizations/o1/members`, () => HttpResponse.json([])));
});

const channel = {
  id: 'c1',
  organization_id: 'o1',
  name: 'launch',
  type: 'public',
  member_count: 1,
  unread_count: 0,
  created_at: '2026-01-01T00:00:00Z',
} as Channel;

function renderManager() {
  render(
    <Provider store={createAppStore({ platformSignals: false })}>
      <TooltipProvider>
        <MemoryRouter>
          <ChannelManagerDialog
            orgId="o1"
            channel={channel}
            tab="members"
            onTabChange={() => undefined}
            open
            onOpenChange={() => undefined}
          />
        </MemoryRouter>
      </TooltipProvider>
    </Provider>,
  );
}

describe('channel manager, Members tab', () => {
  it('says it is loading until the list arrives, never "No members match" meanwhile', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    server.use(
      http.get(MEMBERS, async () => {
        await held;
        return HttpResponse.json([
          {
            id: 'm1',
            channel_id: 'c1',
            user_id: 'u1',
            full_name: 'Ada',
            email: 'ada@example.com',
            role: 'owner',
          },
        ]);
      }),
    );
    renderManager();
    expect(await screen.findByRole('status', { name: 'Loading members' })).toBeInTheDocument();
    expect(screen.queryByText(/No members match/)).toBeNull();
    release();
    expect(await screen.findByText('(you)')).toBeInTheDocument();
    expect(screen.queryByRole('status', { name: 'Loading members' })).toBeNull();
  });

  it('says the list could not be loaded and tries again on request', async () => {
    let fail = true;
    server.use(
      http.get(MEMBERS, () =>
        fail
          ? HttpResponse.json({ detail: 'down' }, { status: 500 })
          : HttpResponse.json([
              { id: 'm1', channel_id: 'c1', user_id: 'u1', full_name: 'Ada', email: 'a@x', role: 'owner' },
            ]),
      ),
    );
    const user = userEvent.setup();
    renderManager();
    expect(await screen.findByText("Couldn't load the members.")).toBeInTheDocument();
    expect(screen.queryByText(/No members match/)).toBeNull();
    fail = false;
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(screen.getByText('(you)')).toBeInTheDocument());
  });
  it('names each person of the Add menu once (the avatar beside the name is decorative)', async () => {
    server.use(
      http.get(MEMBERS, () =>
        HttpResponse.json([
          { id: 'm1', channel_id: 'c1', user_id: 'u1', full_name: 'Ada', email: 'a@x', role: 'owner' },
        ]),
      ),
      http.get(`${API}/organizations/o1/members`, () =>
        HttpResponse.json([
          { id: 'o1', user_id: 'u1', full_name: 'Ada', email: 'a@x', role_name: 'owner' },
          { id: 'o2', user_id: 'u2', full_name: 'Bob Baker', email: 'b@x', role_name: 'member' },
        ]),
      ),
    );
    const user = userEvent.setup();
    renderManager();
    await user.click(await screen.findByRole('button', { name: 'Add' }));
    expect(await screen.findByRole('menuitem', { name: 'Bob Baker' })).toBeInTheDocument();
  });
});
