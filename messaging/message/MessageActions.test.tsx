// A message row with its actions, reading the message from the cached channel list as the timeline
// does, against a fake service: what each action sends, shows and puts back.
import type { Editor } from '@tiptap/core';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { chatApi } from '../../core/chatApi';
import type { Message, User } from '../../core/records';
import { ToastHost } from '../../kit/components/ToastHost';
import { TooltipProvider } from '../../kit/components/Tooltip';
import { toast } from '../../kit/toast';
import { setUser } from '../../state/authSlice';
import { useAppSelector } from '../../state/hooks';
import { createAppStore } from '../../state/store';
import { MessageRow } from './MessageRow';
import { renderMessageActions } from './MessageToolbar';

const API = 'http://127.0.0.1:8787/api/v1';
const MESSAGE_PATH = `${API}/organizations/o1/channels/c1/messages/m1`;
const ME = 'u1';
const ADA_ID = '1c8a6d2f-5b4e-4f30-8d2b-3c4d5e6f7081';
// The picker's third-party element is a web component of its own; a stand-in offers one emoji.
vi.mock('../../kit/emoji/emojiPickerElement', () => ({
  createEmojiPicker: ({ onPick }: { onPick: (emoji: string) => void }) => {
    const button = document.createElement('button');
    button.setAttribute('aria-label', '🚀');
    button.addEventListener('click', () => onPick('🚀'));
    return button;
  },
}));
const server = setupServer();
beforeAll(() => {
  server.listen({ onUnhandledRequest: 'error' });
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});
afterEach(() => {
  toast.dismiss();
  cleanup();
  server.resetHandlers();
  vi.unstubAllGlobals();
});
afterAll(() => server.close());
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('access_token', 'a1');
  server.use(http.get(`${API}/organizations/o1/channels/c1/members`, () => HttpResponse.json([])));
});

function message(extra: Partial<Message> = {}): Message {
  return {
    id: 'm1',
    channel_id: 'c1',
    author_id: 'u2',
    author_name: 'Bob Stone',
    body: `hello @{${ADA_ID}}`,
    created_at: '2026-03-04T15:07:00.000Z',
    parent_message_id: null,
    reply_count: 0,
    is_pinned: false,
    reactions: [],
    attachments: [],
    ...extra,
  };
}

/** The row of the cached message, redrawn as the cache changes. */
function CachedRow() {
  const items = useAppSelector(
    (state) => chatApi.endpoints.listMessages.select({ orgId: 'o1', channelId: 'c1' })(state).data?.items,
  );
  const cached = items?.[0];
  return cached ? (
    <MessageRow
      message={cached}
      orgId="o1"
      channelId="c1"
      myId={ME}
      onOpenThread={() => {}}
      actions={renderMessageActions}
    />
  ) : null;
}

async function renderRow(extra: Partial<Message> = {}) {
  const store = createAppStore({ platformSignals: false });
  store.dispatch(setUser({ id: ME, email: 'me@example.com', full_name: 'Me' } as User));
  await store.dispatch(
    chatApi.util.upsertQueryData(
      'listMessages',
      { orgId: 'o1', channelId: 'c1' },
      { items: [message(extra)], hasReachedStart: true },
    ),
  );
  render(
    <Provider store={store}>
      <TooltipProvider>
        <CachedRow />
        <ToastHost />
      </TooltipProvider>
    </Provider>,
  );
  const row = () => document.getElementById('message-m1')!;
  const user = userEvent.setup();
  hoverRow = () => user.hover(row());
  return { store, row, user };
}

let hoverRow: () => Promise<void>;
const shownToolbar = () => screen.queryByRole('toolbar', { name: 'Message actions' });

/** The toolbar, which is there only while the row is hovered. */
async function toolbar() {
  await hoverRow();
  return screen.getByRole('toolbar', { name: 'Message actions' });
}

async function openMenu(user: ReturnType<typeof userEvent.setup>) {
  await user.click(within(await toolbar()).getByRole('button', { name: 'More actions' }));
  return screen.findByRole('menu');
}

describe('message actions', () => {
  it.each([
    ['someone else’s message', {}, ['Copy text', 'Pin to channel']],
    [
      'the user’s own pinned message',
      { author_id: ME, is_pinned: true },
      ['Copy text', 'Unpin from channel', 'Edit message', 'Delete message'],
    ],
  ])('offers the toolbar in order on %s', async (_name, extra, menuItems) => {
    const { user } = await renderRow(extra);
    const pin = 'is_pinned' in extra ? 'Unpin from channel' : 'Pin to channel';
    expect(
      within(await toolbar())
        .getAllByRole('button')
        .map((b) => b.getAttribute('aria-label')),
    ).toEqual(['React ✅', 'React 👀', 'React 🙌', 'Add reaction', 'Reply in thread', pin, 'More actions']);
    const menu = await openMenu(user);
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((item) => item.textContent),
    ).toEqual(menuItems);
  });

  it('adds and then removes a quick reaction, and puts it back when the call fails', async () => {
    let answer = Promise.resolve(200);
    server.use(
      http.all(`${MESSAGE_PATH}/reactions*`, async () => HttpResponse.json({}, { status: await answer })),
    );
    const { row, user } = await renderRow();
    const pill = () => row().querySelector('[data-reaction="✅"]');
    await user.click(within(await toolbar()).getByRole('button', { name: 'React ✅' }));
    // The pill draws its emoji as an image with the characters as its text alternative.
    await waitFor(() => expect(pill()).toHaveTextContent('1'));
    expect(pill()!.querySelector('img')).toHaveAttribute('alt', '✅');
    expect(pill()).toHaveAttribute('data-mine');
    await user.click(pill()!);
    await waitFor(() => expect(pill()).toBeNull());

    let fail!: () => void;
    answer = new Promise((resolve) => (fail = () => resolve(500)));
    await user.click(within(await toolbar()).getByRole('button', { name: 'React ✅' }));
    // Shown while the call is still held: optimistic.
    await waitFor(() => expect(pill()).not.toBeNull());
    act(() => fail());
    await waitFor(() => expect(pill()).toBeNull());
  });

  it('reacts with an emoji found in the picker, which keeps the toolbar shown while open', async () => {
    const added: unknown[] = [];
    server.use(
      http.post(`${MESSAGE_PATH}/reactions`, async ({ request }) => {
        added.push(await request.json());
        return HttpResponse.json({});
      }),
    );
    const { row, user } = await renderRow();
    await user.click(within(await toolbar()).getByRole('button', { name: 'Add reaction' }));
    await user.unhover(row());
    expect(shownToolbar()).not.toBeNull();
    await user.click(await screen.findByRole('button', { name: '🚀' }));
    await waitFor(() => expect(row().querySelector('[data-reaction="🚀"]')).toHaveTextContent('1'));
    await waitFor(() => expect(document.querySelector('[data-emoji-picker]')).toBeNull());
    await waitFor(() => expect(added).toEqual([{ emoji: '🚀' }]));
    await user.unhover(row());
    expect(shownToolbar()).toBeNull();
  });

  it.each([
    ['pins', false, 200, 'Pinned to channel.'],
    ['unpins', true, 200, 'Unpinned.'],
    ['reports a failed pin', false, 500, "Couldn't pin that message."],
    ['reports a failed unpin', true, 500, "Couldn't unpin that message."],
  ])('%s', async (_name, pinned, status, text) => {
    let path = '';
    server.use(
      http.post(`${MESSAGE_PATH}/:action`, ({ request }) => {
        path = new URL(request.url).pathname;
        return HttpResponse.json(message({ is_pinned: !pinned }), { status });
      }),
    );
    const { row, user } = await renderRow({ is_pinned: pinned });
    await user.click(
      within(await toolbar()).getByRole('button', { name: pinned ? 'Unpin from channel' : 'Pin to channel' }),
    );
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(path.endsWith(pinned ? '/unpin' : '/pin')).toBe(true);
    // The service's copy replaces the row's message only on success.
    expect(within(row()).queryByText('Pinned') !== null).toBe(status === 200 ? !pinned : pinned);
  });

  it('copies the stored text with the raw mention token', async () => {
    const { user } = await renderRow();
    const writeText = vi.spyOn(navigator.clipboard, 'writeText');
    await user.click(within(await openMenu(user)).getByRole('menuitem', { name: 'Copy text' }));
    expect(writeText).toHaveBeenCalledWith(`hello @{${ADA_ID}}`);
    expect(await screen.findByText('Message copied.')).toBeInTheDocument();

    writeText.mockRejectedValueOnce(new Error('denied'));
    await user.click(within(await openMenu(user)).getByRole('menuitem', { name: 'Copy text' }));
    expect(await screen.findByText("Couldn't copy that message.")).toBeInTheDocument();
  });

  it('edits in place: empty does nothing, a failure keeps the editor, Escape cancels, Enter saves trimmed', async () => {
    const sent: unknown[] = [];
    let status = 500;
    server.use(
      http.patch(MESSAGE_PATH, async ({ request }) => {
        const body = (await request.json()) as { body: string };
        sent.push(body);
        return HttpResponse.json(
          message({ author_id: ME, body: body.body, edited_at: '2026-03-04T16:00:00Z' }),
          {
            status,
          },
        );
      }),
    );
    const { row, user } = await renderRow({ author_id: ME });
    const startEditing = async () => {
      await user.click(within(await openMenu(user)).getByRole('menuitem', { name: 'Edit message' }));
      return within(row()).findByRole('textbox', { name: 'Edit message' });
    };
    // The rich editor is a contenteditable: its text is set through the editor and keys go to it.
    const write = (editor: HTMLElement, text: string) =>
      act(() => {
        (editor as HTMLElement & { editor: Editor }).editor.commands.setContent(text, { emitUpdate: true });
      });
    const press = (editor: HTMLElement, key: string) => act(() => fireEvent.keyDown(editor, { key }));

    let editor = await startEditing();
    expect(shownToolbar()).toBeNull();
    await write(editor, '   ');
    await press(editor, 'Enter');
    expect(sent).toEqual([]);
    await write(editor, ' new text ');
    await press(editor, 'Enter');
    expect(await screen.findByText("Couldn't save that edit.")).toBeInTheDocument();
    expect(sent).toEqual([{ body: 'new text' }]);
    expect(within(row()).getByRole('textbox', { name: 'Edit message' })).toBeInTheDocument();
    await press(editor, 'Escape');
    expect(within(row()).queryByRole('textbox')).toBeNull();
    expect(row()).toHaveTextContent('hello');

    status = 200;
    editor = await startEditing();
    await waitFor(() => expect(editor).toHaveTextContent(`hello @{${ADA_ID}}`));
    await write(editor, 'fixed');
    await press(editor, 'Enter');
    await waitFor(() => expect(within(row()).queryByRole('textbox')).toBeNull());
    expect(row()).toHaveTextContent('fixed(edited)');
  });

  it.each([
    [
      'with attachments',
      [{ id: 'a1', filename: 'a.txt', mime_type: 'text/plain', url: '/files/a1' }],
      "This message and its attachments will be permanently deleted for everyone. This can't be undone.",
    ],
    [
      'without attachments',
      [],
      "This message will be permanently deleted for everyone. This can't be undone.",
    ],
  ])('asks before deleting a message %s, and reports a failure', async (_name, attachments, text) => {
    let deletes = 0;
    server.use(
      http.delete(MESSAGE_PATH, () => {
        deletes += 1;
        return HttpResponse.json({ detail: 'no' }, { status: 500 });
      }),
    );
    const { user } = await renderRow({ author_id: ME, attachments });
    await user.click(within(await openMenu(user)).getByRole('menuitem', { name: 'Delete message' }));
    const dialog = await screen.findByRole('alertdialog', { name: 'Delete message' });
    expect(dialog).toHaveTextContent(text);
    await user.click(within(dialog).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText("Couldn't delete that message.")).toBeInTheDocument();
    expect(deletes).toBe(1);
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
  });

  it('removes an attachment of the user’s own message at once and puts it back when that fails', async () => {
    let release!: () => void;
    const answered = new Promise<void>((resolve) => (release = resolve));
    server.use(
      http.delete(`${MESSAGE_PATH}/attachments/a1`, async () => {
        await answered;
        return HttpResponse.json({}, { status: 500 });
      }),
    );
    const attachments = [{ id: 'a1', filename: 'a.txt', mime_type: 'text/plain', url: '/files/a1' }];
    const { row, user } = await renderRow({ author_id: ME, attachments });
    await user.click(within(row()).getByRole('button', { name: 'Remove attachment' }));
    // Gone while the call is still held: optimistic.
    await waitFor(() => expect(within(row()).queryByText('a.txt')).toBeNull());
    act(() => release());
    expect(await within(row()).findByText('a.txt')).toBeInTheDocument();
    cleanup();

    await renderRow({ attachments });
    expect(screen.queryByRole('button', { name: 'Remove attachment' })).toBeNull();
  });
});
