import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { TooltipProvider } from '../../kit/components/Tooltip';
import { toast } from '../../kit/toast';
import { loadDraft, saveDraft } from '../../state/drafts';
import { whenCacheIdle, wipeCache } from '../../state/offlineCache';
import { createAppStore } from '../../state/store';
import { channel, member } from '../../state/testFixtures';
import { enqueueMessage } from '../outbox/outbox';
import { Composer } from './Composer';

vi.mock('../outbox/outbox', () => ({ enqueueMessage: vi.fn(() => Promise.resolve('cm1')) }));
vi.mock('../../kit/toast', () => ({ toast: { error: vi.fn() } }));

const API = 'http://127.0.0.1:8787/api/v1/organizations/o1/channels/c1';
const ADA = '0b7c6a1e-1111-4aaa-8bbb-000000000001';
// jsdom has no object URLs; image thumbnails need one.
Object.assign(URL, { createObjectURL: () => 'blob:preview', revokeObjectURL: () => undefined });
const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'bypass' }));
afterEach(() => {
  cleanup();
  server.resetHandlers();
  vi.mocked(enqueueMessage).mockClear();
  vi.mocked(toast.error).mockClear();
});
afterAll(() => server.close());
beforeEach(async () => {
  localStorage.clear();
  await whenCacheIdle();
  await wipeCache();
  localStorage.setItem('access_token', 'a1');
  localStorage.setItem('user_data', JSON.stringify({ id: 'me', email: 'me@example.com', full_name: 'Me' }));
  server.use(
    http.get(API, () => HttpResponse.json(channel('c1', 'o1', { name: 'general' }))),
    http.get(`${API}/members`, () =>
      HttpResponse.json([member('c1', 'me'), { ...member('c1', ADA), full_name: 'Ada Lovelace' }]),
    ),
  );
});

function renderComposer(parentMessageId: string | null = null) {
  const store = createAppStore({ platformSignals: false });
  render(
    <Provider store={store}>
      <TooltipProvider>
        <Composer orgId="o1" channelId="c1" parentMessageId={parentMessageId} autoFocus />
      </TooltipProvider>
    </Provider>,
  );
  return { editor: () => document.querySelector('.ProseMirror') as HTMLElement };
}

const file = (name: string, size: number, type = '') => {
  const f = new File(['x'], name, { type });
  Object.defineProperty(f, 'size', { value: size });
  return f;
};

function choose(...files: File[]) {
  const input = document.querySelector('[data-composer-files]') as HTMLInputElement;
  Object.defineProperty(input, 'files', { value: files, configurable: true });
  fireEvent.change(input);
  return input;
}

describe('Composer', () => {
  it('shows the channel placeholder, puts the draft in with its mention, and sends it with Enter (a :name: as its emoji)', async () => {
    await saveDraft('o1', 'c1', null, `**Hi** @{${ADA}} :tada: :no_such_emoji:`);
    const { editor } = renderComposer();
    await screen.findByRole('textbox', { name: 'Message #general' });
    await waitFor(() => expect(editor().querySelector('.mention-chip')).toHaveTextContent('@Ada Lovelace'));
    expect(editor().querySelector('strong')).toHaveTextContent('Hi');

    fireEvent.keyDown(editor(), { key: 'Enter' });
    await waitFor(() =>
      expect(enqueueMessage).toHaveBeenCalledWith({
        orgId: 'o1',
        channelId: 'c1',
        parentMessageId: null,
        body: `**Hi** @{${ADA}} 🎉 :no_such_emoji:`,
        files: [],
      }),
    );
    expect(editor().textContent).toBe('');
    await waitFor(async () => expect(await loadDraft('c1')).toBe(''));
  });

  it('does nothing on Enter while empty, takes chosen and dropped files, and sends files alone under the first file’s name', async () => {
    const { editor } = renderComposer('p1');
    await screen.findByRole('textbox');
    fireEvent.keyDown(editor(), { key: 'Enter' });
    expect(enqueueMessage).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Send message' })).toBeDisabled();

    const report = file('report.pdf', 1000, 'application/pdf');
    const input = choose(report, file('huge.bin', 26_214_401), file('notes', 10, 'text/plain'));
    expect(toast.error).toHaveBeenCalledWith('huge.bin is 25.0 MB — max file size is 25 MB.');
    // The chooser is reset so the same file can be chosen again.
    expect(input.value).toBe('');
    expect([...document.querySelectorAll('[data-chosen-file]')].map((el) => el.textContent)).toEqual([
      'report.pdfPDF',
      'notesPLAIN',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Remove notes' }));
    // Files dropped on the composer join the chosen ones, under the same size rule.
    const shot = file('shot.png', 2048, 'image/png');
    const box = document.querySelector('[data-composer] [data-markdown-editor]')!.parentElement!;
    const dataTransfer = { types: ['Files'], files: [file('movie.mov', 30_000_000), shot], dropEffect: '' };
    fireEvent.dragOver(box, { dataTransfer });
    expect(box).toHaveAttribute('data-dropping');
    fireEvent.drop(box, { dataTransfer });
    expect(toast.error).toHaveBeenCalledWith('movie.mov is 28.6 MB — max file size is 25 MB.');
    expect(box).not.toHaveAttribute('data-dropping');
    expect(document.querySelector('[data-chosen-file="shot.png"] img')).not.toBeNull();
    expect(document.querySelectorAll('[data-chosen-file]')).toHaveLength(2);

    fireEvent.click(screen.getByRole('button', { name: 'Send message' }));
    await waitFor(() =>
      expect(enqueueMessage).toHaveBeenCalledWith({
        orgId: 'o1',
        channelId: 'c1',
        parentMessageId: 'p1',
        body: 'report.pdf',
        files: [report, shot],
      }),
    );
    expect(document.querySelectorAll('[data-chosen-file]')).toHaveLength(0);
  });

  it('puts the text and files back when the outbox cannot store the message', async () => {
    vi.mocked(enqueueMessage).mockRejectedValueOnce(new Error('the offline database failed'));
    await saveDraft('o1', 'c1', null, 'keep *this*');
    const { editor } = renderComposer();
    await waitFor(() => expect(editor().textContent).toBe('keep this'));
    choose(file('a.txt', 10, 'text/plain'));
    fireEvent.keyDown(editor(), { key: 'Enter' });
    await waitFor(() => expect(enqueueMessage).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(editor().querySelector('em')).toHaveTextContent('this'));
    await waitFor(() => expect(document.querySelectorAll('[data-chosen-file]')).toHaveLength(1));
    expect(screen.getByRole('button', { name: 'Send message' })).toBeEnabled();
  });

  it('offers the members but not the user after "@", and inserts the chosen one', async () => {
    server.use(http.get(API, () => HttpResponse.json(channel('c1', 'o1', { type: 'dm', name: '' }))));
    const { editor } = renderComposer();
    // A direct message is named after the others: the members have arrived.
    await screen.findByRole('textbox', { name: 'Message Ada Lovelace' });
    fireEvent.click(screen.getByRole('button', { name: 'Mention someone' }));
    expect(await screen.findByRole('option', { name: /Ada Lovelace/ })).toHaveAttribute(
      'aria-selected',
      'true',
    );
    expect(screen.getAllByRole('option')).toHaveLength(1);
    // Enter chooses the highlighted entry instead of sending.
    fireEvent.keyDown(editor(), { key: 'Enter' });
    expect(enqueueMessage).not.toHaveBeenCalled();
    await waitFor(() => expect(editor().querySelector('.mention-chip')).toHaveTextContent('@Ada Lovelace'));
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});
