import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Attachment } from '../core/records';
import { TooltipProvider } from '../kit/components/Tooltip';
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
    const open = within(dialog).getByRole('link', { name: /No preview available — click to open/ });
    expect(open).toHaveAttribute('href', `${ORIGIN}/files/a3?token=tok`);
    expect(open).toHaveAttribute('target', '_blank');
    expect(within(dialog).queryByRole('button', { name: 'Zoom in' })).toBeNull();

    key(dialog, 'ArrowRight');
    expect(dialog).toHaveAccessibleName('one.png');
    expect(within(dialog).getByTestId('viewer-position')).toHaveTextContent('1 / 3');
    key(dialog, 'ArrowLeft');
    expect(dialog).toHaveAccessibleName('notes.pdf');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Next attachment' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Next attachment' }));
    expect(dialog).toHaveAccessibleName('two.jpg');
    expect(within(dialog).getByRole('link', { name: 'Download' })).toHaveAttribute('download', 'two.jpg');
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

  it('closes with Escape, and a single attachment has no arrows or counter', async () => {
    const dialog = await openViewer('one.png', files.slice(0, 1));
    expect(within(dialog).queryByRole('button', { name: 'Next attachment' })).toBeNull();
    expect(within(dialog).queryByTestId('viewer-position')).toBeNull();
    await userEvent.setup().keyboard('{Escape}');
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('saves a file from another origin under its name from a local copy, else opens it outside', async () => {
    const saved: { href: string; download: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      saved.push({ href: this.href, download: this.download });
    });
    URL.createObjectURL = () => 'blob:local-copy';
    URL.revokeObjectURL = () => {};
    const fetched: string[] = [];
    let status = 200;
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      return new Response('bytes', { status });
    });
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);

    const dialog = await openViewer('notes.pdf');
    const download = within(dialog).getByRole('link', { name: 'Download' });
    fireEvent.click(download);
    await vi.waitFor(() => expect(saved).toEqual([{ href: 'blob:local-copy', download: 'notes.pdf' }]));
    expect(fetched).toEqual([`${ORIGIN}/files/a3?token=tok`]);

    status = 404;
    fireEvent.click(download);
    await vi.waitFor(() =>
      expect(opened).toHaveBeenCalledWith(`${ORIGIN}/files/a3?token=tok`, '_blank', 'noopener,noreferrer'),
    );
    expect(saved).toHaveLength(1);
  });
});
