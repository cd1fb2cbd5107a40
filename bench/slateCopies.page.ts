// The page side of bench/slateCopies.mjs: the interface's own opening of a slate (device copy, sync
// channel, editor) in real Chromium against the real service, next to a plain editor of the same text.
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { createSlateEditor, type SlateEditor } from '../slates/slateEditor';
import { openSlate, readyToShow } from '../slates/slateOpening';
import { slateEditorBase } from '../slates/slateEditor';
import { chatDb } from '../state/db';
import { heldSlateIds } from '../state/slateCopies';

const now = () => performance.now();
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

function host(): HTMLElement {
  const element = document.createElement('div');
  element.style.height = '600px';
  document.body.replaceChildren(element);
  return element;
}

/**
 * Opens the slate as the pane does and answers the milliseconds until its editor holds `lines`
 * lines and has drawn; `synced` also waits for the service's answer.
 */
async function timeOpening(url: string, slateId: string, lines: number, synced: boolean): Promise<number> {
  const start = now();
  let close = () => {};
  await new Promise<void>((resolve) => {
    close = openSlate(
      { orgId: 'bench', channelId: 'bench', slateId },
      () => url,
      '',
      {},
      (opening) => {
        const { doc, provider } = opening;
        // As the pane does: the editor is made once the document is worth drawing.
        let editor: SlateEditor | null = null;
        const check = () => {
          if (!editor && readyToShow(opening))
            editor = createSlateEditor(host(), doc.getText('content'), provider.awareness);
          if (!editor || editor.view.state.doc.lines < lines || (synced && provider.status !== 'synced'))
            return;
          doc.off('update', check);
          resolve();
        };
        doc.on('update', check);
        provider.onStatus(check);
        const previous = close;
        close = () => {
          previous();
          editor?.destroy();
        };
      },
    );
  });
  await nextFrame();
  const ms = now() - start;
  close();
  return ms;
}

const bench = {
  /** Empties the device's slate copies. */
  async forget(): Promise<void> {
    await chatDb().slateUpdates.clear();
  },

  /** Whether the slate's copy is on the device. */
  async held(slateId: string): Promise<boolean> {
    return (await heldSlateIds()).includes(slateId);
  },

  /** The first opening: no copy on the device, the text comes over the socket. */
  firstOpen: (url: string, slateId: string, lines: number) => timeOpening(url, slateId, lines, true),

  /** A re-opening: drawn from the device's copy while the socket syncs. */
  reopen: (url: string, slateId: string, lines: number) => timeOpening(url, slateId, lines, false),

  /** The same text fetched over HTTP from the service, in a plain editor. */
  async fetchPlain(url: string): Promise<number> {
    const start = now();
    const text = await (await fetch(url, { cache: 'no-store' })).text();
    const view = new EditorView({
      parent: host(),
      state: EditorState.create({ doc: text, extensions: slateEditorBase }),
    });
    await nextFrame();
    const ms = now() - start;
    view.destroy();
    return ms;
  },

  /** The same text from memory in a plain editor. */
  async plain(text: string): Promise<number> {
    const start = now();
    const view = new EditorView({
      parent: host(),
      state: EditorState.create({ doc: text, extensions: slateEditorBase }),
    });
    await nextFrame();
    const ms = now() - start;
    view.destroy();
    return ms;
  },
};

(globalThis as unknown as { zeltoSlateCopyBench: typeof bench }).zeltoSlateCopyBench = bench;
