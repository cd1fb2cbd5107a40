import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChannelMember, Message } from '../../core/records';
import { createAppStore } from '../../state/store';
import { TooltipProvider } from '../../kit/components/Tooltip';
import { MessageRow, type MessageRowProps } from './MessageRow';
import { reactionTooltip } from './MessageReactions';

const ORIGIN = 'http://127.0.0.1:8787';
const API = `${ORIGIN}/api/v1`;
const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'bypass' }));
afterEach(() => {
  cleanup();
  server.resetHandlers();
});
afterAll(() => server.close());
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('access_token', 'tok en');
});

const members: ChannelMember[] = [
  {
    id: 'a',
    channel_id: 'c1',
    user_id: 'u2',
    full_name: 'Bob Stone',
    email: 'bob@example.com',
    role: 'member',
    is_starred: false,
    is_muted: false,
  },
];

function message(extra: Partial<Message> = {}): Message {
  return {
    id: 'm1',
    channel_id: 'c1',
    author_id: 'u2',
    author_name: 'Bob Stone',
    body: 'hello [docs](https://example.com)',
    created_at: new Date(2026, 2, 4, 15, 7).toISOString(),
    parent_message_id: null,
    reply_count: 0,
    is_pinned: false,
    reactions: [],
    attachments: [],
    ...extra,
  };
}

function renderRow(props: Partial<MessageRowProps> = {}) {
  const store = createAppStore({ platformSignals: false });
  return render(
    <Provider store={store}>
      <TooltipProvider>
        <MessageRow message={message()} orgId="o1" channelId="c1" members={members} myId="u1" {...props} />
      </TooltipProvider>
    </Provider>,
  );
}

describe('MessageRow', () => {
  it('draws a full row with the author line, and a compact row with only the hover time', () => {
    const onOpenProfile = vi.fn();
    const { unmount } = renderRow({
      message: message({ is_pinned: true, edited_at: '2026-03-04T16:00:00Z' }),
      onOpenProfile,
    });
    const row = document.getElementById('message-m1')!;
    expect(within(row).getByText('3:07 PM')).toBeInTheDocument();
    expect(within(row).getByText('Pinned')).toBeInTheDocument();
    expect(within(row).getByText('(edited)')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: "View Bob Stone's profile" }));
    fireEvent.click(screen.getByRole('button', { name: 'Bob Stone' }));
    expect(onOpenProfile.mock.calls).toEqual([['u2'], ['u2']]);
    unmount();

    renderRow({ message: message({ author_name: null }), compact: true });
    const compact = document.getElementById('message-m1')!;
    expect(compact).toHaveAttribute('data-compact', 'true');
    expect(within(compact).getByText('3:07')).toBeInTheDocument();
    expect(within(compact).queryByText('Unknown')).toBeNull();
    expect(within(compact).queryByText('(edited)')).toBeNull();
  });

  it('falls back to "Unknown" and "user" without an author name', () => {
    renderRow({ message: message({ author_name: null }), onOpenProfile: () => {} });
    expect(screen.getByRole('button', { name: 'Unknown' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: "View user's profile" })).toBeInTheDocument();
  });

  it('opens the thread on a double-click outside links and controls, for top-level messages only', () => {
    const onOpenThread = vi.fn();
    const { unmount } = renderRow({ onOpenThread });
    fireEvent.doubleClick(screen.getByText('docs'));
    expect(onOpenThread).not.toHaveBeenCalled();
    fireEvent.doubleClick(screen.getByText(/hello/));
    expect(onOpenThread).toHaveBeenCalledWith(message());
    unmount();

    onOpenThread.mockClear();
    renderRow({ message: message({ parent_message_id: 'p1' }), onOpenThread });
    fireEvent.doubleClick(screen.getByText(/hello/));
    expect(onOpenThread).not.toHaveBeenCalled();
  });

  it('shows attachments from the service with the access token, and reactions with counts', async () => {
    renderRow({
      message: message({
        attachments: [
          { id: 'a1', filename: 'shot.png', mime_type: 'image/png', url: '/files/a1' },
          { id: 'a2', filename: 'notes.pdf', mime_type: 'application/pdf', url: '/files/a2?x=1' },
        ],
        reactions: [
          { emoji: '👀', count: 2, reacted_by_me: false, user_ids: ['u2', 'u1'] },
          { emoji: '✅', count: 1, reacted_by_me: true, user_ids: ['u9'] },
        ],
      }),
    });
    expect(screen.getByAltText('shot.png')).toHaveAttribute('src', `${ORIGIN}/files/a1?token=tok%20en`);
    fireEvent.click(screen.getByText('notes.pdf'));
    // Other files open in the viewer, which saves them by fetching (no address with the token).
    expect(await screen.findByRole('button', { name: /No preview available/ })).toBeVisible();
    expect(screen.queryByRole('link', { name: /No preview available/ })).toBeNull();
    const pills = document.querySelectorAll('[data-reaction]');
    // The emoji are drawn as images that keep their characters as text alternatives.
    const pillText = (pill: Element) => pill.querySelector('img')?.getAttribute('alt') + pill.textContent!;
    expect([...pills].map((p) => [pillText(p), p.hasAttribute('data-mine')])).toEqual([
      ['👀2', true], // the user is among its ids even though the service said otherwise
      ['✅1', false],
    ]);
  });

  it('summarises a thread with "reply" for exactly one', async () => {
    server.use(
      http.get(`${API}/organizations/o1/channels/c1/messages/m1/thread`, () =>
        HttpResponse.json([
          message({ id: 'r1', parent_message_id: 'm1', author_name: 'Cy Reed', author_id: 'u3' }),
        ]),
      ),
    );
    const onOpenThread = vi.fn();
    renderRow({ message: message({ reply_count: 1 }), onOpenThread });
    const summary = document.querySelector('[data-thread-summary]') as HTMLElement;
    expect(summary).toHaveTextContent('1 reply');
    expect(await within(summary).findByLabelText('Cy Reed')).toBeInTheDocument();
    fireEvent.mouseEnter(summary);
    expect(summary).toHaveTextContent('View thread');
    fireEvent.click(summary);
    expect(onOpenThread).toHaveBeenCalledTimes(1);
  });
});

describe('reactionTooltip', () => {
  it.each([
    [['u1', 'u2'], 'You, Bob Stone reacted with 👀'],
    [['u2', 'u9'], 'Bob Stone reacted with 👀'],
    [['u9'], null],
  ])('%j → %s', (userIds, text) => {
    expect(reactionTooltip({ emoji: '👀', user_ids: userIds }, 'u1', members)).toBe(text);
  });
});
