import { act, cleanup, render, screen } from '@testing-library/react';
import { Provider } from 'react-redux';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { chatApi } from '../../core/chatApi';
import { overrideConfig } from '../../core/config';
import { memoryTokenStore, setTokenStore } from '../../core/tokenStore';
import { setOnlineUsers } from '../../state/presenceSlice';
import { createAppStore } from '../../state/store';
import { channel, message } from '../../state/testFixtures';
import { RealtimeProvider, useRealtime } from './realtimeProvider';
import { channelIdFromPath } from './routeChannel';
import { scriptedSockets } from './realtimeTestSocket';

function Probe() {
  const { connected, sendTyping } = useRealtime();
  return (
    <button type="button" onClick={() => sendTyping('c1')}>
      {connected ? 'connected' : 'offline'}
    </button>
  );
}

function setup(path = '/chat/c1') {
  const store = createAppStore({ platformSignals: false });
  const sockets = scriptedSockets();
  const tree = (orgId: string) => (
    <Provider store={store}>
      <MemoryRouter initialEntries={[path]}>
        <RealtimeProvider orgId={orgId} createSocket={sockets.create}>
          <Probe />
        </RealtimeProvider>
      </MemoryRouter>
    </Provider>
  );
  const view = render(tree('org1'));
  const channels = (list: ReturnType<typeof channel>[], orgId = 'org1') =>
    act(async () => {
      await store.dispatch(chatApi.util.upsertQueryData('listMyChannels', { orgId }, list));
      // The store tells its subscribers about response-cache changes in batches, a moment later.
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
  return { store, sockets, rerender: (orgId: string) => view.rerender(tree(orgId)), channels };
}

describe('RealtimeProvider', () => {
  beforeEach(() => {
    overrideConfig({ API_BASE_URL: 'http://svc.test' });
    setTokenStore(memoryTokenStore({ access_token: 'tok' }));
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('[]', { headers: { 'content-type': 'application/json' } })),
    );
  });

  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    setTokenStore(null);
  });

  it('replaces the socket when the channel set or the organisation changes, and only then', async () => {
    const t = setup();
    expect(t.sockets.all.map((s) => s.url)).toEqual([
      'ws://svc.test/api/v1/organizations/org1/chat/ws?token=tok',
    ]);

    await t.channels([channel('c2'), channel('c1')]); // the list arrives
    await t.channels([channel('c1', 'org1', { unread_count: 3 }), channel('c2')]); // same set
    await t.channels([channel('c1'), channel('c2'), channel('c3')]); // joined c3
    expect(t.sockets.all).toHaveLength(3);
    expect(t.sockets.all.map((s) => s.closedByClient)).toEqual([true, true, false]);

    act(() => t.sockets.last().open());
    act(() => void t.store.dispatch(setOnlineUsers(['u1'])));
    t.rerender('org2');
    expect(t.sockets.all).toHaveLength(4);
    expect(t.sockets.all[2]!.closedByClient).toBe(true);
    expect(t.sockets.last().url).toContain('/organizations/org2/chat/ws');
    expect(t.store.getState().presence.onlineUserIds).toEqual([]);
  });

  it('shares connected and sendTyping, and treats the channel in the route as open', async () => {
    const t = setup('/chat/c1');
    await t.channels([channel('c1'), channel('c2')]);
    const socket = t.sockets.last();
    expect(screen.getByRole('button')).toHaveTextContent('offline');
    act(() => socket.open());
    expect(screen.getByRole('button')).toHaveTextContent('connected');
    act(() => screen.getByRole('button').click());
    expect(socket.sent).toEqual([{ type: 'typing', channel_id: 'c1' }]);

    act(() => {
      socket.receive({ type: 'message.created', data: message('c1', 1, { id: 'a', author_id: 'u2' }) });
      socket.receive({ type: 'message.created', data: message('c2', 1, { id: 'b', author_id: 'u2' }) });
    });
    const rows = chatApi.endpoints.listMyChannels.select({ orgId: 'org1' })(t.store.getState()).data!;
    expect(rows.map((c) => [c.id, c.unread_count])).toEqual([
      ['c1', 0],
      ['c2', 1],
    ]);

    act(() => socket.drop());
    expect(screen.getByRole('button')).toHaveTextContent('offline');
  });

  it.each([
    ['/chat/c1', 'c1'],
    ['/chat/c%201/thread', 'c 1'],
    ['/chat', null],
    ['/chat/', null],
    ['/settings/c1', null],
  ])('the open channel of %s is %s', (path, expected) => {
    expect(channelIdFromPath(path)).toBe(expected);
  });
});
