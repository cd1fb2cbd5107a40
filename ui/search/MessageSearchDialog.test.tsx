import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { MemoryRouter, useLocation } from 'react-router';
import { useState } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MessageHit } from '../../core/records';
import { setTokenStore } from '../../core/tokenStore';
import { message } from '../../state/testFixtures';
import { createAppStore } from '../../state/store';
import { MessageSearchDialog } from './MessageSearchDialog';

const API = 'http://127.0.0.1:8787/api/v1';
const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  cleanup();
  server.resetHandlers();
  vi.useRealTimers();
});
afterAll(() => server.close());
beforeEach(() => {
  localStorage.clear();
  setTokenStore(null);
  localStorage.setItem('access_token', 'a1');
});

const hits: MessageHit[] = [
  {
    message: message('c1', 1, { body: 'the **quokka** plan' }),
    channel_name: 'general',
    channel_type: 'public',
  },
  {
    message: message('d1', 2, { body: 'quokka reply', parent_message_id: 'd1-root' }),
    channel_name: null,
    channel_type: 'dm',
  },
];

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

function Harness() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open search
      </button>
      <MessageSearchDialog orgId="o1" open={open} onOpenChange={setOpen} />
    </>
  );
}

function setup() {
  const queries: string[] = [];
  server.use(
    http.get(`${API}/organizations/o1/channels/messages/search`, ({ request }) => {
      queries.push(new URL(request.url).searchParams.get('q') ?? '');
      return HttpResponse.json(hits);
    }),
  );
  vi.useFakeTimers({ shouldAdvanceTime: true });
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  render(
    <Provider store={createAppStore({ platformSignals: false })}>
      <MemoryRouter initialEntries={['/chat']}>
        <Harness />
        <Where />
      </MemoryRouter>
    </Provider>,
  );
  return { user, queries, field: () => screen.getByPlaceholderText('Search messages…') };
}

describe('message search dialog', () => {
  it('searches once, 300 ms after the last keystroke, and only from two characters', async () => {
    const { user, queries, field } = setup();
    await user.type(field(), 'q');
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(screen.getByText('Type at least 2 characters to search.')).toBeInTheDocument();
    expect(queries).toEqual([]);

    // Keystrokes 100 ms apart: each one restarts the wait.
    const typist = userEvent.setup({ delay: 100, advanceTimers: vi.advanceTimersByTime });
    await typist.type(field(), 'uok ');
    expect(queries).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(await screen.findByText('the quokka plan')).toBeInTheDocument();
    expect(queries).toEqual(['quok']);
    expect(screen.getByText('Direct message')).toBeInTheDocument();
  });

  it('leads to the message (a reply to its thread) and empties the field when it closes', async () => {
    const { user, field } = setup();
    await user.type(field(), 'quokka');
    await act(() => vi.advanceTimersByTimeAsync(300));
    await user.click(await screen.findByRole('button', { name: /quokka reply/ }));
    expect(screen.getByTestId('where')).toHaveTextContent('/chat/d1?m=d1-root');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'open search' }));
    expect(field()).toHaveValue('');
    expect(screen.getByText('Type at least 2 characters to search.')).toBeInTheDocument();
  });
});
