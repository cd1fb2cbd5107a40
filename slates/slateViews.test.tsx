import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { delay, http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import type { ReactNode } from 'react';
import { Provider } from 'react-redux';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { chatApi } from '../core/chatApi';
import type { CodeSession } from '../core/records';
import { setTokenStore } from '../core/tokenStore';
import { ToastHost } from '../kit/components/ToastHost';
import { TooltipProvider } from '../kit/components/Tooltip';
import { createAppStore } from '../state/store';
import { SlatePane } from './SlatePane';
import { OFFLINE_KEPT_TEXT, SLATE_PROBLEM_TEXT } from './slateRules';
import { SlateTabBar } from './SlateTabBar';
import { readFrame, scriptedSlateSockets, serviceFrames } from './slateTestFrames';

const API = 'http://127.0.0.1:8787/api/v1';
const SLATES = `${API}/organizations/o1/channels/c1/code-sessions`;

// Radix menus use pointer capture and scrolling, and the editor measures text: jsdom has neither.
Object.assign(Element.prototype, {
  hasPointerCapture: () => false,
  releasePointerCapture: () => {},
  scrollIntoView: () => {},
});
Object.assign(Range.prototype, {
  getClientRects: () => [],
  getBoundingClientRect: () => new DOMRect(),
});

const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  cleanup();
  server.resetHandlers();
});
afterAll(() => server.close());
beforeEach(() => {
  localStorage.clear();
  setTokenStore(null);
  localStorage.setItem('access_token', 'a1');
});

function slate(n: number, fields: Partial<CodeSession> = {}): CodeSession {
  return {
    id: `s${n}`,
    title: `Slate ${n}`,
    status: 'active',
    active_connection_count: 0,
    created_at: new Date(Date.now() - 3600_000).toISOString(),
    last_active_at: new Date(Date.now() - 3600_000).toISOString(),
    ...fields,
  };
}

function renderWithStore(ui: ReactNode) {
  const store = createAppStore({ platformSignals: false });
  render(
    <Provider store={store}>
      <TooltipProvider>{ui}</TooltipProvider>
      <ToastHost />
    </Provider>,
  );
  return store;
}

// Menus, dialogs and the editor take their time on a busy machine.
describe('slate tab bar and picker', { timeout: 30_000 }, () => {
  function renderBar(slates: CodeSession[], slateOpen = false) {
    server.use(http.get(SLATES, () => HttpResponse.json(slates)));
    const actions = { onShowMessages: vi.fn(), onOpenSlate: vi.fn() };
    renderWithStore(<SlateTabBar orgId="o1" channelId="c1" slateOpen={slateOpen} {...actions} />);
    return actions;
  }

  it('starts an "Untitled" plain-text slate and opens it; "Open a slate…" needs a slate', async () => {
    const bodies: unknown[] = [];
    server.use(
      http.post(SLATES, async ({ request }) => {
        bodies.push(await request.json());
        await delay(100);
        return HttpResponse.json(slate(9, { title: 'Untitled' }), { status: 201 });
      }),
    );
    const user = userEvent.setup();
    const actions = renderBar([]);
    expect(screen.getByRole('tab', { name: 'Messages' })).toHaveAttribute('aria-selected', 'true');
    await user.click(screen.getByRole('tab', { name: /Slate/ }));
    expect(await screen.findByRole('menuitem', { name: 'Open a slate…' })).toHaveAttribute('data-disabled');
    await user.click(screen.getByRole('menuitem', { name: 'New slate' }));
    expect(await screen.findByRole('menuitem', { name: 'Creating…' })).toHaveAttribute('data-disabled');
    await waitFor(() => expect(actions.onOpenSlate).toHaveBeenCalledWith('s9'));
    expect(bodies).toEqual([{ title: 'Untitled', language: 'plaintext' }]);
    await waitFor(() => expect(screen.queryByRole('menu')).not.toBeInTheDocument());
  });

  it('says so when a slate cannot be started, and shows the messages from its tab', async () => {
    server.use(http.post(SLATES, () => HttpResponse.json({ detail: 'archived' }, { status: 403 })));
    const user = userEvent.setup();
    const actions = renderBar([slate(1)], true);
    expect(screen.getByRole('tab', { name: /Slate/ })).toHaveAttribute('aria-selected', 'true');
    await user.click(screen.getByRole('tab', { name: /Slate/ }));
    await user.click(await screen.findByRole('menuitem', { name: 'New slate' }));
    expect(await screen.findByText("Couldn't start a slate.")).toBeInTheDocument();
    expect(actions.onOpenSlate).not.toHaveBeenCalled();
    await user.click(screen.getByRole('tab', { name: 'Messages' }));
    expect(actions.onShowMessages).toHaveBeenCalled();
  });

  it.each([5, 6])('offers a search field with %i slates only above five', async (count) => {
    const user = userEvent.setup();
    renderBar(Array.from({ length: count }, (_, i) => slate(i + 1)));
    await user.click(screen.getByRole('tab', { name: /Slate/ }));
    await waitFor(() =>
      expect(screen.getByRole('menuitem', { name: 'Open a slate…' })).not.toHaveAttribute('data-disabled'),
    );
    await user.click(screen.getByRole('menuitem', { name: 'Open a slate…' }));
    const dialog = await screen.findByRole('dialog', { name: 'Open a slate' });
    expect(within(dialog).getAllByRole('listitem')).toHaveLength(count);
    expect(within(dialog).queryByPlaceholderText('Search slates') !== null).toBe(count > 5);
  });

  it('lists each slate with its activity, searches, and opens the one picked', async () => {
    const user = userEvent.setup();
    const created = new Date(Date.now() - 2 * 3600_000).toISOString();
    const actions = renderBar([
      slate(1, { title: 'Roadmap', status: 'archived' }),
      slate(2, { title: 'Road trip', active_connection_count: 2, created_at: created }),
      slate(3, { title: 'Notes', created_at: created, last_active_at: created }),
      slate(4),
      slate(5),
      slate(6),
    ]);
    await user.click(screen.getByRole('tab', { name: /Slate/ }));
    await waitFor(() =>
      expect(screen.getByRole('menuitem', { name: 'Open a slate…' })).not.toHaveAttribute('data-disabled'),
    );
    await user.click(screen.getByRole('menuitem', { name: 'Open a slate…' }));
    const dialog = await screen.findByRole('dialog', { name: 'Open a slate' });
    const search = within(dialog).getByPlaceholderText('Search slates');
    await waitFor(() => expect(search).toHaveFocus());
    const entry = (id: string) => dialog.querySelector(`[data-slate-entry="${id}"]`)!;
    expect(entry('s1')).toHaveTextContent('Archived');
    expect(entry('s2')).toHaveTextContent(/Edited about 1 hour ago.*2 editing/);
    expect(entry('s3')).toHaveTextContent('Created about 2 hours ago');
    expect(entry('s3')).not.toHaveTextContent('editing');

    await user.type(search, '  ROAD');
    expect(
      within(dialog)
        .getAllByRole('listitem')
        .map((li) => li.textContent),
    ).toEqual([expect.stringContaining('Roadmap'), expect.stringContaining('Road trip')]);
    await user.type(search, 'x');
    // The query as typed, spaces and all.
    expect(within(dialog).getByText(/^No slates match/).textContent).toBe('No slates match “  ROADx”.');
    await user.click(within(dialog).getByRole('button', { name: 'Clear search' }));
    expect(search).toHaveValue('');
    expect(within(dialog).queryByRole('button', { name: 'Clear search' })).not.toBeInTheDocument();

    await user.click(entry('s2'));
    expect(actions.onOpenSlate).toHaveBeenCalledWith('s2');
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
  });
});

describe('slate pane', { timeout: 30_000 }, () => {
  const SLATE = `${SLATES}/s1`;

  function renderPane(fields: Partial<CodeSession> = {}) {
    let current: CodeSession | null = slate(1, { title: 'Plan', ...fields });
    const calls: { method: string; body: unknown }[] = [];
    const service = { deleteFails: false };
    server.use(
      http.get(SLATE, () =>
        current
          ? HttpResponse.json(current)
          : HttpResponse.json({ detail: 'Slate not found.' }, { status: 404 }),
      ),
      http.patch(SLATE, async ({ request }) => {
        calls.push({ method: 'PATCH', body: await request.json() });
        return HttpResponse.json(current);
      }),
      http.delete(SLATE, () => {
        if (service.deleteFails) return HttpResponse.json({ detail: 'no' }, { status: 403 });
        calls.push({ method: 'DELETE', body: null });
        return new HttpResponse(null, { status: 204 });
      }),
      http.get(SLATES, () => HttpResponse.json(current ? [current] : [])),
    );
    const sockets = scriptedSlateSockets();
    const onClose = vi.fn();
    const store = renderWithStore(
      <SlatePane orgId="o1" channelId="c1" sessionId="s1" onClose={onClose} createSocket={sockets.create} />,
    );
    return {
      store,
      sockets,
      onClose,
      calls,
      service,
      deleteElsewhere: () => {
        current = null;
        act(() => void store.dispatch(chatApi.util.invalidateTags([{ type: 'CodeSession', id: 's1' }])));
      },
    };
  }

  it('shows "Connecting…" until the document is synced, that changes are kept on the device after a drop, and closes its socket when left', async () => {
    const user = userEvent.setup();
    const { sockets, onClose } = renderPane();
    expect(await screen.findByRole('button', { name: 'Plan' })).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('Connecting…');
    const socket = sockets.last();
    expect(socket.url).toBe('ws://127.0.0.1:8787/api/v1/organizations/o1/code-sessions/s1/ws?token=a1');

    const service = new Y.Doc();
    service.getText('content').insert(0, 'shared text');
    act(() => {
      socket.open();
      socket.receive(serviceFrames.step2(service));
    });
    expect(screen.queryByRole('status')).not.toBeInTheDocument();
    await waitFor(() => expect(document.querySelector('.cm-content')).toHaveTextContent('shared text'));

    await user.click(screen.getByRole('button', { name: 'Close slate' }));
    expect(onClose).toHaveBeenCalled();

    // After a drop: offline, with the changes kept on the device, and still so on the next attempt
    // until it is synced again.
    act(() => socket.drop());
    expect(screen.getByRole('status')).toHaveTextContent(OFFLINE_KEPT_TEXT);
    await waitFor(() => expect(sockets.all).toHaveLength(2));
    const second = sockets.last();
    act(() => second.open());
    expect(screen.getByRole('status')).toHaveTextContent('Offline');
    act(() => second.receive(serviceFrames.step2(service)));
    expect(screen.queryByRole('status')).not.toBeInTheDocument();

    // Leaving the slate closes its socket after telling the others this cursor is gone.
    cleanup();
    expect(second.closeCalls).toBe(1);
    expect(readFrame(second.sent.at(-1)!)).toMatchObject({ kind: 'awareness', states: [{ state: null }] });
  });

  it('says why its changes are not shared while the slate is full, until it is synced again', async () => {
    const { sockets } = renderPane();
    expect(await screen.findByRole('button', { name: 'Plan' })).toBeInTheDocument();
    const service = new Y.Doc();
    const socket = sockets.last();
    act(() => {
      socket.open();
      socket.receive(serviceFrames.step2(service));
    });
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    act(() => socket.drop(4413));
    expect(screen.getByRole('alert')).toHaveTextContent(SLATE_PROBLEM_TEXT.full);
    expect(screen.getByRole('status')).toHaveTextContent('Offline');
  });

  it('renames from the title: blank, unchanged and escaped titles send nothing; a failure is told', async () => {
    const user = userEvent.setup();
    const { calls } = renderPane();
    const startRenaming = async () => {
      await user.click(await screen.findByRole('button', { name: 'Plan' }));
      return screen.getByRole('textbox', { name: 'Slate title' });
    };

    let field = await startRenaming();
    expect(field).toHaveValue('Plan');
    expect(field).toHaveFocus();
    expect(field).toHaveAttribute('maxLength', '120');
    expect((field as HTMLInputElement).selectionEnd).toBe(4);
    await user.keyboard('{Enter}');
    field = await startRenaming();
    await user.clear(field);
    await user.type(field, '   {Enter}');
    field = await startRenaming();
    await user.type(field, 'Other{Escape}');
    expect(calls).toEqual([]);

    field = await startRenaming();
    await user.clear(field);
    await user.type(field, '  Roadmap ');
    await user.click(document.body); // leaving the field commits too
    await waitFor(() => expect(calls).toEqual([{ method: 'PATCH', body: { title: 'Roadmap' } }]));
    await waitFor(() =>
      expect(screen.queryByRole('textbox', { name: 'Slate title' })).not.toBeInTheDocument(),
    );

    server.use(http.patch(SLATE, () => HttpResponse.json({ detail: 'no' }, { status: 500 })));
    field = await startRenaming();
    await user.type(field, '2{Enter}');
    expect(await screen.findByText("Couldn't rename that slate.")).toBeInTheDocument();
    expect(screen.queryByRole('textbox', { name: 'Slate title' })).not.toBeInTheDocument();
  });

  it('deletes after the confirmation and closes with "Slate deleted."; a failure keeps it open', async () => {
    const user = userEvent.setup();
    const { calls, onClose, service } = renderPane();
    const askToDelete = async () => {
      await user.click(await screen.findByRole('button', { name: 'Slate options' }));
      await user.click(await screen.findByRole('menuitem', { name: 'Delete slate' }));
      return screen.findByRole('alertdialog', { name: 'Delete slate' });
    };

    let dialog = await askToDelete();
    expect(dialog).toHaveTextContent(
      "“Plan” and everything written in it will be permanently deleted for everyone, and its card will disappear from the channel. This can't be undone.",
    );
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument());

    service.deleteFails = true;
    dialog = await askToDelete();
    await user.click(within(dialog).getByRole('button', { name: 'Delete slate' }));
    expect(await screen.findByText("Couldn't delete that slate.")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument());
    expect(onClose).not.toHaveBeenCalled();
    expect(calls).toEqual([]);

    service.deleteFails = false;
    dialog = await askToDelete();
    await user.click(within(dialog).getByRole('button', { name: 'Delete slate' }));
    expect(await screen.findByText('Slate deleted.')).toBeInTheDocument();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(calls).toEqual([{ method: 'DELETE', body: null }]);
  });

  it('closes with "Slate deleted." when someone else deletes the open slate', async () => {
    const { onClose, deleteElsewhere } = renderPane({ title: '' });
    expect(await screen.findByRole('button', { name: 'Slate' })).toBeInTheDocument();
    deleteElsewhere();
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(await screen.findByText('Slate deleted.')).toBeInTheDocument();
  });
});
