import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { chatApi } from '../../core/chatApi';
import type { Message, OutboxEntry } from '../../core/records';
import { setTokenStore } from '../../core/tokenStore';
import { putMessages, whenCacheIdle, wipeCache } from '../../state/offlineCache';
import { outboxUpserted } from '../../state/outboxSlice';
import { createAppStore } from '../../state/store';
import userEvent from '@testing-library/user-event';
import { insertMessage, patchChannelMessages, removeById } from '../../core/listPatches';
import { MessageTimeline } from './MessageTimeline';

const API = 'http://127.0.0.1:8787/api/v1';
const MESSAGES = `${API}/organizations/o1/channels/c1/messages`;

const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'bypass' }));
afterEach(() => {
  cleanup();
  server.resetHandlers();
  vi.restoreAllMocks();
});
afterAll(() => server.close());

/** The paging watch: tests report the top strip as visible by hand, to the watch set up last. */
let watches: FakeIntersectionObserver[] = [];
class FakeIntersectionObserver {
  disconnected = false;
  constructor(readonly callback: IntersectionObserverCallback) {
    watches.push(this);
  }
  observe() {}
  disconnect() {
    this.disconnected = true;
  }
}

function revealTop() {
  const watch = watches.filter((w) => !w.disconnected).at(-1);
  if (!watch) return; // the start is reached: nothing watches the top any more
  act(() =>
    watch.callback([{ isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver),
  );
}

function message(n: number, extra: Partial<Message> = {}): Message {
  return {
    id: `m${String(n).padStart(4, '0')}`,
    channel_id: 'c1',
    author_id: n % 2 ? 'u2' : 'u3',
    author_name: n % 2 ? 'Bob' : 'Cy',
    body: `message ${n}`,
    created_at: new Date(Date.UTC(2026, 2, 4, 8) + n * 60_000).toISOString(),
    parent_message_id: null,
    reply_count: 0,
    is_pinned: false,
    reactions: [],
    attachments: [],
    ...extra,
  };
}

/** A channel of `total` messages served newest first, 50 at a time, with the paging cursor. */
function serveHistory(total: number) {
  const all = Array.from({ length: total }, (_, i) => message(i + 1)).reverse();
  const asked: Record<string, string | null>[] = [];
  const reads: string[] = [];
  server.use(
    http.get(MESSAGES, ({ request }) => {
      const url = new URL(request.url);
      const params = {
        before: url.searchParams.get('before'),
        before_id: url.searchParams.get('before_id'),
        limit: url.searchParams.get('limit'),
      };
      asked.push(params);
      const start = params.before_id ? all.findIndex((m) => m.id === params.before_id) + 1 : 0;
      return HttpResponse.json(all.slice(start, start + Number(params.limit ?? 50)));
    }),
    http.get(`${API}/organizations/o1/channels/c1/members`, () => HttpResponse.json([])),
    http.post(`${API}/organizations/o1/channels/c1/read`, async ({ request }) => {
      reads.push(((await request.json()) as { message_id: string }).message_id);
      return HttpResponse.json({});
    }),
  );
  return { asked, reads };
}

function renderTimeline(props: { unread?: number; highlight?: string } = {}) {
  const store = createAppStore({ platformSignals: false });
  const view = render(
    <Provider store={store}>
      <MessageTimeline
        orgId="o1"
        channelId="c1"
        unreadCountOnOpen={props.unread ?? 0}
        highlightMessageId={props.highlight ?? null}
      />
    </Provider>,
  );
  return { store, ...view };
}

const rowIds = (container: HTMLElement) =>
  [...container.querySelectorAll('[data-message-id]')].map((row) => row.getAttribute('data-message-id'));

beforeEach(async () => {
  watches = [];
  vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
  localStorage.clear();
  setTokenStore(null);
  await whenCacheIdle();
  await wipeCache();
  localStorage.setItem('access_token', 'a1');
  localStorage.setItem('user_data', JSON.stringify({ id: 'u1', email: 'me@example.com', full_name: 'Me' }));
});

describe('MessageTimeline', () => {
  it('opens at the newest page with the unread divider, marks it read and pages back to the start', async () => {
    const { asked, reads } = serveHistory(120);
    const { container, store } = renderTimeline({ unread: 3, highlight: 'm0100' });

    await waitFor(() => expect(rowIds(container)).toHaveLength(50));
    expect(rowIds(container)[0]).toBe('m0071');
    expect(rowIds(container).at(-1)).toBe('m0120');
    // Above the three newest loaded messages.
    const divider = container.querySelector('[data-unread-divider]')!;
    expect(divider).toHaveTextContent('New messages');
    expect(divider.nextElementSibling).toHaveAttribute('id', 'message-m0118');
    expect(container.querySelector('#message-m0100')).toHaveClass('animate-message-flash');
    await waitFor(() => expect(reads).toEqual(['m0120']));
    expect(asked[0]).toEqual({ before: null, before_id: null, limit: '50' });

    // A report that comes while a request is in flight asks for nothing; the strip is reported
    // again, as a fresh watch would, until the page arrives.
    await waitFor(() => {
      revealTop();
      expect(rowIds(container)).toHaveLength(100);
    });
    expect(asked[1]).toEqual({ before: message(71).created_at, before_id: 'm0071', limit: '50' });

    await waitFor(() => {
      revealTop();
      expect(rowIds(container)).toHaveLength(120);
    });
    expect(asked.map((a) => a.before_id)).toEqual([null, 'm0071', 'm0021']);
    expect(screen.getByText('This is the very beginning of the conversation')).toBeInTheDocument();
    expect(rowIds(container)[0]).toBe('m0001');
    // The divider stays where it was; only a new newest message would mark read again.
    expect(container.querySelector('[data-unread-divider]')?.nextElementSibling).toHaveAttribute(
      'id',
      'message-m0118',
    );
    expect(reads).toEqual(['m0120']);

    // Messages arriving after the opening are newer still: the divider does not follow them.
    act(() => void store.dispatch(patchChannelMessages('o1', 'c1', insertMessage(message(121)))));
    await waitFor(() => expect(reads).toEqual(['m0120', 'm0121']));
    expect(container.querySelector('[data-unread-divider]')?.nextElementSibling).toHaveAttribute(
      'id',
      'message-m0118',
    );
  }, 30_000);

  it('lets go of the oldest rows of a channel followed live, and pages them back in from the newest kept', async () => {
    const { asked } = serveHistory(400);
    const { container, store } = renderTimeline();
    await waitFor(() => expect(rowIds(container)).toHaveLength(50));

    // 151 messages arrive one by one while the view sits at the bottom: the list passes 200 rows
    // and is cut back to the newest 100.
    for (let n = 401; n <= 551; n++) {
      act(() => void store.dispatch(patchChannelMessages('o1', 'c1', insertMessage(message(n)))));
    }
    await waitFor(() => expect(rowIds(container)).toHaveLength(100));
    expect(rowIds(container).at(-1)).toBe('m0551');
    expect(rowIds(container)[0]).toBe('m0452');
    expect(screen.queryByText('This is the very beginning of the conversation')).toBeNull();

    // Scrolling up asks for the page below the oldest row kept.
    await waitFor(() => {
      revealTop();
      expect(asked.at(-1)?.before_id).toBe('m0452');
    });
  }, 30_000);

  it('shows an empty channel and the user’s pending messages until their service copy arrives', async () => {
    serveHistory(0);
    const { store } = renderTimeline({ unread: 5 });
    await screen.findByText('No messages yet');
    // The wave is drawn as an emoji image inside the sentence.
    const hint = screen.getByText(
      (_, el) => el?.tagName === 'P' && !!el.textContent?.startsWith('Say hello'),
    );
    expect(hint).toHaveTextContent('Say hello to get the conversation started.');
    expect(within(hint).getByAltText('👋')).toBeInTheDocument();
    expect(screen.queryByText('This is the very beginning of the conversation')).toBeNull();
    expect(screen.queryByText('New messages')).toBeNull();

    const entry: OutboxEntry = {
      client_msg_id: 'cm-1',
      org_id: 'o1',
      channel_id: 'c1',
      parent_message_id: null,
      body: 'first **hello**',
      created_at: new Date().toISOString(),
      status: 'queued',
      attempts: 0,
      files: [],
    };
    act(() => {
      store.dispatch(outboxUpserted(entry));
      store.dispatch(outboxUpserted({ ...entry, client_msg_id: 'cm-r', parent_message_id: 'p1' }));
    });
    const pending = document.querySelectorAll('[data-pending-id]');
    expect([...pending].map((row) => row.getAttribute('data-pending-id'))).toEqual(['cm-1']);
    expect(pending[0]).toHaveTextContent('Me');
    expect(screen.queryByText('No messages yet')).toBeNull();

    act(() => {
      void store.dispatch(
        chatApi.util.upsertQueryData(
          'listMessages',
          { orgId: 'o1', channelId: 'c1' },
          { items: [message(1, { author_id: 'u1', client_msg_id: 'cm-1' })], hasReachedStart: true },
        ),
      );
    });
    await waitFor(() => expect(document.querySelector('[data-pending-id]')).toBeNull());
    expect(document.querySelector('#message-m0001')).toBeInTheDocument();
  }, 20_000);

  it('shows cached messages with the offline note when the service cannot be reached, and marks nothing read', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    const reads: unknown[] = [];
    server.use(
      http.get(MESSAGES, () => HttpResponse.error()),
      http.get(`${API}/organizations/o1/channels/c1/members`, () => HttpResponse.error()),
      http.post(`${API}/organizations/o1/channels/c1/read`, () => {
        reads.push(1);
        return HttpResponse.json({});
      }),
    );
    await putMessages(
      'o1',
      Array.from({ length: 60 }, (_, i) => message(i + 1)),
    );

    const { container } = renderTimeline();
    await screen.findByText("You're offline — older history is unavailable.");
    expect(rowIds(container)).toHaveLength(50);
    expect(rowIds(container).at(-1)).toBe('m0060');
    expect(reads).toEqual([]);
  }, 20_000);

  it('shows cached messages while the service answers, then its answer in their place (older cached rows were never checked)', async () => {
    const all = Array.from({ length: 70 }, (_, i) => message(i + 1)).reverse();
    let release!: () => void;
    const released = new Promise<void>((r) => (release = r));
    const asked: (string | null)[] = [];
    server.use(
      http.get(MESSAGES, async ({ request }) => {
        const beforeId = new URL(request.url).searchParams.get('before_id');
        asked.push(beforeId);
        if (!beforeId) await released;
        const start = beforeId ? all.findIndex((m) => m.id === beforeId) + 1 : 0;
        return HttpResponse.json(all.slice(start, start + 50));
      }),
      http.get(`${API}/organizations/o1/channels/c1/members`, () => HttpResponse.json([])),
      http.post(`${API}/organizations/o1/channels/c1/read`, () => HttpResponse.json({})),
    );
    // The device last saw the channel when it had 60 messages.
    await putMessages('o1', all.slice(10));

    const { container } = renderTimeline();
    await waitFor(() => expect(rowIds(container).at(-1)).toBe('m0060'));
    // The newest page is still on its way: nothing says offline, and no older page is asked for.
    revealTop();
    expect(screen.queryByText("You're offline — older history is unavailable.")).toBeNull();
    expect(container.querySelector('[data-timeline-top]')).toHaveTextContent('');

    release();
    await waitFor(() => expect(rowIds(container).at(-1)).toBe('m0070'));
    expect(rowIds(container)[0]).toBe('m0021');
    expect(asked[0]).toBeNull();
    expect(screen.queryByText("You're offline — older history is unavailable.")).toBeNull();
  }, 20_000);

  it('forgets the scroll snapshot of an older page that brought nothing', async () => {
    const { asked } = serveHistory(50);
    const { container, store } = renderTimeline();
    await waitFor(() => expect(rowIds(container)).toHaveLength(50));
    const viewport = container.querySelector<HTMLElement>('[data-timeline]')!;
    let top = 300;
    Object.defineProperty(viewport, 'scrollTop', { get: () => top, set: (value: number) => (top = value) });

    revealTop();
    await screen.findByText('This is the very beginning of the conversation');
    expect(asked).toHaveLength(2);
    top = 120; // the user reads on

    // A later change of the oldest message (here: it is deleted) must not restore the old position.
    act(() => {
      store.dispatch(patchChannelMessages('o1', 'c1', removeById('m0001')));
    });
    await waitFor(() => expect(rowIds(container)[0]).toBe('m0002'));
    expect(top).toBe(120);
  }, 20_000);

  it('says a failed first load failed instead of calling the channel empty, and tries again', async () => {
    let fail = true;
    serveHistory(3);
    server.use(
      http.get(MESSAGES, () => (fail ? HttpResponse.json({ detail: 'boom' }, { status: 500 }) : undefined)),
    );
    const { container } = renderTimeline();
    const retry = await screen.findByRole('button', { name: 'Try again' });
    expect(screen.getByText("Couldn't load the messages.")).toBeInTheDocument();
    expect(screen.queryByText('No messages yet')).toBeNull();
    fail = false;
    await userEvent.click(retry);
    await waitFor(() => expect(rowIds(container)).toHaveLength(3));
  }, 20_000);
});
