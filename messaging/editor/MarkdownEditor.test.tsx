import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { MarkdownEditor, type MarkdownEditorHandle } from './MarkdownEditor';

afterEach(cleanup);

const editorBox = () => document.querySelector('.ProseMirror');
/** The editor focuses a turn after it is created, in an animation frame: lets both pass. */
async function pastAutofocus() {
  await new Promise((resolve) => setTimeout(resolve, 0));
  for (let frame = 0; frame < 2; frame++) await new Promise((resolve) => requestAnimationFrame(resolve));
}

describe('MarkdownEditor autofocus "unlessMoved"', () => {
  // Runs first, while the editor's chunk is still loading: that is the window a user can open a menu in.
  it('leaves focus where the user moved it while the editor loaded', async () => {
    render(
      <>
        <button type="button">Channel options</button>
        <MarkdownEditor autoFocus="unlessMoved" />
      </>,
    );
    expect(editorBox()).toBeNull();
    screen.getByRole('button', { name: 'Channel options' }).focus();
    await waitFor(() => expect(editorBox()).not.toBeNull());
    await pastAutofocus();
    expect(document.activeElement).toHaveTextContent('Channel options');
  });

  it('leaves focus in a menu that was already open when the editor was placed', async () => {
    render(
      <div role="menu">
        <button type="button" role="menuitem">
          Archive channel
        </button>
      </div>,
    );
    screen.getByRole('menuitem').focus();
    render(<MarkdownEditor autoFocus="unlessMoved" />);
    await waitFor(() => expect(editorBox()).not.toBeNull());
    await pastAutofocus();
    expect(document.activeElement).toHaveTextContent('Archive channel');
  });

  it('takes focus when nothing moved it', async () => {
    render(<MarkdownEditor autoFocus="unlessMoved" />);
    await waitFor(() => expect(editorBox()).toContainElement(document.activeElement as HTMLElement));
  });
});

describe('MarkdownEditor handle', () => {
  it('puts content meant for an editor the library has just destroyed into its successor', async () => {
    const handle = createRef<MarkdownEditorHandle>();
    const { rerender } = render(<MarkdownEditor ref={handle} placeholder="Message #a" />);
    await waitFor(() => expect(editorBox()).not.toBeNull());
    // The library swaps editors by destroying the old one before the component renders the new one.
    (editorBox() as HTMLElement & { editor: { destroy(): void } }).editor.destroy();
    expect(() => handle.current!.setMarkdown('Kept **draft**')).not.toThrow();
    expect(() => handle.current!.insertText('x')).not.toThrow();
    rerender(<MarkdownEditor ref={handle} placeholder="Message #b" />);
    await waitFor(() => expect(editorBox()).toHaveTextContent('Kept draft'));
  });
});
