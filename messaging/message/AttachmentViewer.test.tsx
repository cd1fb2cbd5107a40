import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Attachment } from '../../core/records';
import { TooltipProvider } from '../../kit/components/Tooltip';
import { toast } from '../../kit/toast';
import { DOWNLOAD_FAILED_TEXT } from './attachmentDownload';
import { MessageAttachments } from './MessageAttachments';

const ORIGIN = 'http://127.0.0.1:8787';
beforeEach(() => localStorage.setItem('access_token', 'tok'));
afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const files: Attachment[] = [
  { id: 'a1', filename: 'one.png', mime_type: 'image/png', url: '/files/a1' },
  { id: 'a2', filename: 'two.jpg', mime_type: 'image/jpeg', url: '/files/a2' },
  { id: 'a3', filename: 'notes.pdf', mime_type: 'application/pdf', url: '/files/a3' },
];

async function openViewer(on: string, attachments = files) {
  render(
    <TooltipProvider>
      <MessageAttachments attachments={attachments} />
    </TooltipProvider>,
  );
  fireEvent.click(screen.getByTitle(on));
  return screen.findByRole('dialog');
}

const key = (dialog: HTMLElement, name: string) => fireEvent.keyDown(dialog, { key: name });

describe('attachment viewer', () => {
  it('steps through the attachments with the arrows, wrapping around, and counts from 1', async () => {
    const dialog = await openViewer('notes.pdf');
    expect(dialog).toHaveAccessibleName('notes.pdf');
    expect(within(dialog).getByTestId('viewer-position')).toHaveTextContent('3 / 3');
    expect(
      within(dialog).getByRole('button', { name: /No preview available — click to open/ }),
    ).toBeVisible();
    expect(within(dialog).queryByRole('button', { name: 'Zoom in' })).toBeNull();

    key(dialog, 'ArrowRight');
    expect(dialog).toHaveAccessibleName('one.png');
    expect(within(dialog).getByTestId('viewer-position')).toHaveTextContent('1 / 3');
    key(dialog, 'ArrowLeft');
    expect(dialog).toHaveAccessibleName('notes.pdf');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Next attachment' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Next attachment' }));
    expect(dialog).toHaveAccessibleName('two.jpg');
  });

  it('zooms from 100% to 400% in halves, rotates, and starts afresh on the next attachment', async () => {
    const dialog = await openViewer('one.png');
    const button = (name: string) => within(dialog).getByRole('button', { name });
    const zoom = () => within(dialog).getByTestId('viewer-zoom').textContent;
    const image = () => within(dialog).getByRole('img');
    expect(button('Zoom out')).toBeDisabled();
    for (let i = 0; i < 3; i += 1) fireEvent.click(button('Zoom in'));
    expect(zoom()).toBe('250%');
    for (let i = 0; i < 5; i += 1) fireEvent.click(button('Zoom in'));
    expect(zoom()).toBe('400%');
    expect(button('Zoom in')).toBeDisabled();
    fireEvent.click(button('Rotate'));
    expect(image().style.transform).toBe('scale(4) rotate(90deg)');
    expect(image().className).toContain('cursor-grab');

    key(dialog, 'ArrowRight');
    expect(zoom()).toBe('100%');
    expect(image().style.transform).toBe('scale(1) rotate(0deg)');
  });

  // A focused button that becomes disabled loses the focus in a browser; the keys must keep working.
  it('keeps the focus in the viewer when a zoom button turns disabled, and hears the arrows anywhere', async () => {
    const dialog = await openViewer('one.png');
    const user = userEvent.setup();
    const focusIsUsable = () => {
      const active = document.activeElement as HTMLElement;
      return dialog.contains(active) && !(active as HTMLButtonElement).disabled;
    };
    for (let i = 0; i < 6; i += 1) await user.click(within(dialog).getByRole('button', { name: 'Zoom in' }));
    expect(within(dialog).getByTestId('viewer-zoom')).toHaveTextContent('400%');
    expect(focusIsUsable()).toBe(true);
    for (let i = 0; i < 6; i += 1) await user.click(within(dialog).getByRole('button', { name: 'Zoom out' }));
    expect(within(dialog).getByTestId('viewer-zoom')).toHaveTextContent('100%');
    expect(focusIsUsable()).toBe(true);
    await user.keyboard('{ArrowRight}');
    expect(dialog).toHaveAccessibleName('two.jpg');

    // Wherever the focus went, the arrows still step.
    (document.activeElement as HTMLElement).blur();
    expect(document.activeElement).toBe(document.body);
    await user.keyboard('{ArrowLeft}');
    expect(dialog).toHaveAccessibleName('one.png');
  });

  it('closes with Escape, and a single attachment has no arrows or counter', async () => {
    const dialog = await openViewer('one.png', files.slice(0, 1));
    expect(within(dialog).queryByRole('button', { name: 'Next attachment' })).toBeNull();
    expect(within(dialog).queryByTestId('viewer-position')).toBeNull();
    await userEvent.setup().keyboard('{Escape}');
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  // Files are fetched with the token in the header and saved from a local copy: an address with the
  // token in it would stay in the browser's history and downloads, or go to the system browser.
  describe('saving a file', () => {
    type Answer = { status: number; body?: string };
    async function save(button: string, file: string, answers: Record<string, Answer[]>) {
      const saved: { href: string; download: string }[] = [];
      vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
        saved.push({ href: this.href, download: this.download });
      });
      URL.createObjectURL = () => 'blob:local-copy';
      URL.revokeObjectURL = () => {};
      const fetched: string[] = [];
      vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
        const request = new Request(input, init);
        const path = request.url.slice(ORIGIN.length);
        fetched.push(`${request.method} ${path} ${request.headers.get('authorization') ?? '-'}`);
        const answer = answers[path]?.shift() ?? { status: 404 };
        return new Response(answer.body ?? '{}', { status: answer.status });
      });
      const opened = vi.spyOn(window, 'open').mockReturnValue(null);
      const failed = vi.spyOn(toast, 'error');

      const dialog = await openViewer(file);
      fireEvent.click(within(dialog).getByRole('button', { name: button }));
      await vi.waitFor(() => expect(saved.length + failed.mock.calls.length).toBe(1));
      expect(opened).not.toHaveBeenCalled();
      expect(fetched.join('\n')).not.toContain('token=');
      return { saved, fetched, failed: failed.mock.calls.map(([text]) => text) };
    }

    it.each([
      ['Download', 'one.png', '/files/a1'],
      [/No preview available/, 'notes.pdf', '/files/a3'],
    ])(
      '%s fetches %s with the token in the header and saves it under its name',
      async (button, file, path) => {
        const result = await save(button as string, file, { [path]: [{ status: 200 }] });
        expect(result).toEqual({
          saved: [{ href: 'blob:local-copy', download: file }],
          fetched: [`GET ${path} Bearer tok`],
          failed: [],
        });
      },
    );

    it('renews an expired token through the shared refresh and fetches again', async () => {
      localStorage.setItem('refresh_token', 'ref');
      const result = await save('Download', 'notes.pdf', {
        '/files/a3': [{ status: 401 }, { status: 200 }],
        '/api/v1/users/me': [{ status: 401 }, { status: 200, body: '{}' }],
        '/api/v1/auth/refresh': [{ status: 200, body: '{"access_token":"tok2","refresh_token":"ref2"}' }],
      });
      expect(result.fetched).toEqual([
        'GET /files/a3 Bearer tok',
        'GET /api/v1/users/me Bearer tok',
        'POST /api/v1/auth/refresh Bearer tok',
        'GET /api/v1/users/me Bearer tok2',
        'GET /files/a3 Bearer tok2',
      ]);
      expect(result.saved).toEqual([{ href: 'blob:local-copy', download: 'notes.pdf' }]);
    });

    it('says so when the file cannot be fetched, and opens nothing outside the app', async () => {
      const result = await save('Download', 'notes.pdf', { '/files/a3': [{ status: 404 }] });
      expect(result).toEqual({
        saved: [],
        fetched: ['GET /files/a3 Bearer tok'],
        failed: [DOWNLOAD_FAILED_TEXT],
      });
    });
  });
});
