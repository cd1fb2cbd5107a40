// The page side of bench/slates.mjs: the interface's slate provider and editor in real Chromium,
// against the real service. Pages run in separate processes whose clocks need not agree, so every
// figure is measured on one page's clock: a keystroke's trip to the other page is half the time
// until that page's answering keystroke is back.
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import * as Y from 'yjs';
import { createSlateEditor, slateEditorBase, type SlateEditor } from '../slates/slateEditor';
import { SlateSyncProvider } from '../slates/syncProvider';

const now = () => performance.now();
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

interface Replica {
  doc: Y.Doc;
  provider: SlateSyncProvider;
  editor: SlateEditor;
}

let replica: Replica | null = null;
const arrivals: number[] = [];

function host(): HTMLElement {
  const element = document.createElement('div');
  element.style.height = '600px';
  document.body.replaceChildren(element);
  return element;
}

/** Opens the slate as the pane does (editor at once, text when synced); resolves once it holds `lines` lines. */
function open(url: string, lines: number): Promise<Replica> {
  const doc = new Y.Doc();
  const provider = new SlateSyncProvider(() => url, '', doc);
  const editor = createSlateEditor(host(), doc.getText('content'), provider.awareness);
  provider.connect();
  return new Promise((resolve) => {
    const check = () => {
      if (provider.status !== 'synced' || editor.view.state.doc.lines < lines) return;
      doc.off('update', check);
      resolve({ doc, provider, editor });
    };
    doc.on('update', check);
    provider.onStatus(check);
  });
}

function close(opened: Replica) {
  opened.provider.destroy();
  opened.doc.destroy();
  opened.editor.destroy();
}

const bench = {
  /**
   * Opens the slate and records when each remote change has reached this page's editor; with
   * `answer`, each one is answered at once with a keystroke of this page's own.
   */
  async join(url: string, answer = false): Promise<void> {
    const opened = await open(url, 1);
    replica = opened;
    const view = opened.editor.view;
    opened.doc.getText('content').observe((event) => {
      if (event.transaction.origin !== opened.provider) return;
      arrivals.push(now());
      // After the binding has drawn the change (an editor update cannot start inside another).
      if (answer)
        queueMicrotask(() =>
          view.dispatch({ changes: { from: view.state.doc.length, insert: 'y' }, userEvent: 'input.type' }),
        );
    });
  },

  /** Types `count` characters at the end, one every `gapMs`; answers when each was typed. */
  async type(count: number, gapMs: number): Promise<number[]> {
    const view = replica!.editor.view;
    const sent: number[] = [];
    for (let i = 0; i < count; i++) {
      sent.push(now());
      view.dispatch({ changes: { from: view.state.doc.length, insert: 'x' }, userEvent: 'input.type' });
      await new Promise((resolve) => setTimeout(resolve, gapMs));
    }
    return sent;
  },

  arrivals: (): number[] => arrivals,

  /** The baseline: the same frames through a bare echo socket of the service, one every `gapMs`. */
  async echo(url: string, frame: number[], count: number, gapMs: number): Promise<number[]> {
    const socket = new WebSocket(url);
    await new Promise((resolve, reject) => {
      socket.onopen = resolve;
      socket.onerror = reject;
    });
    // The echo speaks text frames: the bytes go as Base64.
    const text = btoa(String.fromCharCode(...frame));
    const delays: number[] = [];
    let sentAt = 0;
    socket.onmessage = () => delays.push(now() - sentAt);
    for (let i = 0; i < count; i++) {
      sentAt = now();
      socket.send(text);
      await new Promise((resolve) => setTimeout(resolve, gapMs));
    }
    socket.close();
    return delays;
  },

  /** Milliseconds from opening the slate until its editor holds all `lines` lines and has drawn. */
  async openSynced(url: string, lines: number): Promise<number> {
    const start = now();
    const opened = await open(url, lines);
    await nextFrame();
    const ms = now() - start;
    close(opened);
    return ms;
  },

  /** The same text in the same editor without sync: the baseline. */
  async openPlain(text: string): Promise<number> {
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

(globalThis as unknown as { zeltoSlateBench: typeof bench }).zeltoSlateBench = bench;
