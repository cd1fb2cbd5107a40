import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { MarkdownEditor } from './MarkdownEditor';

afterEach(cleanup);

const editorBox = () => document.querySelector('.ProseMirror');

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
    // The editor focuses a turn after it is created, in an animation frame: let both pass.
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (let frame = 0; frame < 2; frame++) await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(document.activeElement).toHaveTextContent('Channel options');
  });

  it('takes focus when nothing moved it', async () => {
    render(<MarkdownEditor autoFocus="unlessMoved" />);
    await waitFor(() => expect(editorBox()).toContainElement(document.activeElement as HTMLElement));
  });
});
