import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { MemoryRouter, useLocation } from 'react-router';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Notification } from '../../core/records';
import { TooltipProvider } from '../../kit/components/Tooltip';
import { createAppStore } from '../../state/store';
import { NotificationBell } from './NotificationBell';

const API = 'http://127.0.0.1:8787/api/v1';
const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  cleanup();
  server.resetHandlers();
});
afterAll(() => server.close());

let calls: string[];
beforeEach(() => {
  localStorage.setItem('access_token', 'a1');
  calls = [];
  server.use(
    http.patch(`${API}/users/me/notifications/:id/read`, ({ params }) => {
      calls.push(`read ${String(params.id)}`);
      return HttpResponse.json({});
    }),
    http.post(`${API}/users/me/notifications/read-all`, () => {
      calls.push('read all');
      return HttpResponse.json({});
    }),
  );
});

function notification(id: string, fields: Partial<Notification> = {}): Notification {
  return {
    id,
    title: `Title ${id}`,
    body: null,
    created_at: new Date(Date.now() - 5 * 60_000).toISOString(),
    read_at: null,
    payload: {},
    ...fields,
  };
}

function serveList(list: readonly Notification[] | 'fail') {
  server.use(
    http.get(`${API}/users/me/notifications`, ({ request }) => {
      // The bell always loads the whole list.
      expect(new URL(request.url).searchParams.has('unread_only')).toBe(false);
      return list === 'fail' ? HttpResponse.error() : HttpResponse.json(list);
    }),
  );
}

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

function renderBell() {
  render(
    <Provider store={createAppStore({ platformSignals: false })}>
      <TooltipProvider>
        <MemoryRouter initialEntries={['/chat/c0']}>
          <NotificationBell />
          <Where />
        </MemoryRouter>
      </TooltipProvider>
    </Provider>,
  );
}

describe('notification bell', () => {
  it('shows "99+" for a hundred unread and marks them all read from the list', async () => {
    serveList([...Array(100)].map((_, i) => notification(`n${i}`)));
    const user = userEvent.setup();
    renderBell();
    expect(await screen.findByTestId('notification-badge')).toHaveTextContent('99+');
    await user.click(screen.getByRole('button', { name: 'Notifications' }));
    await user.click(await screen.findByRole('button', { name: 'Mark all as read' }));
    await waitFor(() => expect(calls).toEqual(['read all']));
  });

  it('shows "You\'re all caught up." without a badge or "Mark all as read", also when the load failed', async () => {
    for (const list of [[], 'fail'] as const) {
      serveList(list);
      const user = userEvent.setup();
      renderBell();
      await user.click(screen.getByRole('button', { name: 'Notifications' }));
      expect(await screen.findByText("You're all caught up.")).toBeInTheDocument();
      expect(screen.queryByTestId('notification-badge')).not.toBeInTheDocument();
      expect(screen.queryByRole('button', { name: 'Mark all as read' })).not.toBeInTheDocument();
      cleanup();
    }
  });

  it('marks an unread entry read and opens its message; a read one only navigates', async () => {
    serveList([
      notification('n1', {
        title: 'Ada mentioned you',
        body: 'see this',
        payload: { channel_id: 'c1', message_id: 'm1' },
      }),
      notification('n2', {
        title: 'Old news',
        read_at: '2026-01-01T00:00:00Z',
        payload: { channel_id: 'c2' },
      }),
      notification('n3', { title: 'No channel' }),
    ]);
    const user = userEvent.setup();
    renderBell();
    expect(await screen.findByTestId('notification-badge')).toHaveTextContent('2');
    await user.click(screen.getByRole('button', { name: 'Notifications' }));
    expect(await screen.findAllByText('5 minutes ago')).toHaveLength(3);

    await user.click(screen.getByRole('button', { name: /Ada mentioned you/ }));
    await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/chat/c1?m=m1'));
    await waitFor(() => expect(calls).toEqual(['read n1']));

    await user.click(screen.getByRole('button', { name: 'Notifications' }));
    await user.click(await screen.findByRole('button', { name: /Old news/ }));
    await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/chat/c2'));

    await user.click(screen.getByRole('button', { name: 'Notifications' }));
    await user.click(await screen.findByRole('button', { name: /No channel/ }));
    await waitFor(() => expect(calls).toEqual(['read n1', 'read n3']));
    expect(screen.getByTestId('where')).toHaveTextContent('/chat/c2');
  });
});
