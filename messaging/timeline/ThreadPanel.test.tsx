import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Message } from '../../core/records';
import { whenCacheIdle, wipeCache } from '../../state/offlineCache';
import { outboxUpserted } from '../../state/outboxSlice';
import { createAppStore } from '../../state/store';
import { ThreadPanel } from './ThreadPanel';
import { chatApi } from '../../core/chatApi';
import { patchChannelMessages, removeById, replaceById } from '../../core/listPatches';

const API = 'http://127.0.0.1:8787/api/v1';
const THREAD = `${API}/organizations/o1/channels/c1/messages/p1/thread`;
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
  localStorage.setItem('user_data', JSON.stringify({ id: 'u1', email: 'me@example.com', full_name: null }));
});

function message(id: string, minute: number, extra: Partial<Message> = {}): Message {
  return {
    id,
    channel_id: 'c1',
    author_id: 'u2',
    author_name: 'Bob',
    body: `text of ${id}`,
    created_at: new Date(Date.UTC(2026, 2, 4, 9, minute)).toISOString(),
    parent_message_id: 'p1',
    reply_count: 0,
    is_pinned: false,
    reactions: [],
    attachments: [],
    ...extra,
  };
}

const parent = message('p1', 0, { parent_message_id: null, reply_count: 2, body: 'the question' });

function renderPanel(replies: Message[] | 'unreachable') {
  server.use(
    http.get(THREAD, () => (replies === 'unreachable' ? HttpResponse.error() : HttpResponse.json(replies))),
    http.get(`${API}/organizations/o1/channels/c1/members`, () => HttpResponse.json([])),
  );
  const store = createAppStore({ platformSignals: false });
  const onClose = vi.fn();
  render(
    <Provider store={store}>
      <ThreadPanel orgId="o1" channelId="c1" parent={parent} onClose={onClose} />
    </Provider>,
  );
  return { store, onClose };
}

const rowIds = () =>
  [...document.querySelectorAll('[data-message-id]')].map((row) => row.getAttribute('data-message-id'));

describe('ThreadPanel', () => {
  it('shows the parent, then the replies oldest first as full rows, and closes', async () => {
    // Same author a minute apart: replies are never drawn compact.
    const { onClose } = renderPanel([message('r2', 2), message('r1', 1)]);
    await screen.findByText('2 replies');
    expect(rowIds()).toEqual(['p1', 'r1', 'r2']);
    expect(document.querySelectorAll('[data-compact]')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Close thread' }));
    expect(onClose).toHaveBeenCalled();
  });

  it('counts one reply as "1 reply" and lists the user’s unsent replies of this thread', async () => {
    const { store } = renderPanel([message('r1', 1, { client_msg_id: 'sent' })]);
    await screen.findByText('1 reply');
    const entry = {
      org_id: 'o1',
      channel_id: 'c1',
      body: 'on my way',
      created_at: new Date().toISOString(),
      status: 'queued' as const,
      attempts: 0,
      files: [],
    };
    act(() => {
      store.dispatch(outboxUpserted({ ...entry, client_msg_id: 'sent', parent_message_id: 'p1' }));
      store.dispatch(outboxUpserted({ ...entry, client_msg_id: 'mine', parent_message_id: 'p1' }));
      store.dispatch(outboxUpserted({ ...entry, client_msg_id: 'other', parent_message_id: 'p9' }));
    });
    const pending = [...document.querySelectorAll('[data-pending-id]')];
    expect(pending.map((row) => row.getAttribute('data-pending-id'))).toEqual(['mine']);
    expect(pending[0]).toHaveTextContent('You');
  });

  it('says "No replies yet." for an empty thread, and keeps the parent when the thread cannot be read', async () => {
    renderPanel([]);
    await screen.findByText('No replies yet.');
    cleanup();

    renderPanel('unreachable');
    await waitFor(() => expect(document.querySelector('[data-placeholder-rows]')).toBeNull());
    expect(rowIds()).toEqual(['p1']);
    expect(screen.getByText('the question')).toBeInTheDocument();
  });

  it('draws the parent as the channel list has it now, and closes once it is deleted', async () => {
    const { store, onClose } = renderPanel([]);
    await act(() =>
      store.dispatch(
        chatApi.util.upsertQueryData(
          'listMessages',
          { orgId: 'o1', channelId: 'c1' },
          {
            items: [parent],
            hasReachedStart: true,
          },
        ),
      ),
    );
    expect(await screen.findByText('the question')).toBeInTheDocument();
    act(() => {
      store.dispatch(
        patchChannelMessages('o1', 'c1', replaceById({ ...parent, body: 'the edited question' })),
      );
    });
    expect(await screen.findByText('the edited question')).toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
    act(() => {
      store.dispatch(patchChannelMessages('o1', 'c1', removeById<Message>('p1')));
    });
    await waitFor(() => expect(onClose).toHaveBeenCalled());
  });
});
