import { redo, undo } from '@codemirror/commands';
import { afterEach, describe, expect, it } from 'vitest';
import { applyAwarenessUpdate, Awareness, encodeAwarenessUpdate } from 'y-protocols/awareness';
import * as Y from 'yjs';
import { createSlateEditor, MAX_CHANGE_BYTES, type SlateEditor } from './slateEditor';

const editors: SlateEditor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.innerHTML = '';
});

function open(initial = '', onRefused?: () => void) {
  const doc = new Y.Doc();
  const text = doc.getText('content');
  text.insert(0, initial);
  const awareness = new Awareness(doc);
  const parent = document.body.appendChild(document.createElement('div'));
  const editor = createSlateEditor(parent, text, awareness, onRefused);
  editors.push(editor);
  return { doc, text, awareness, view: editor.view, parent };
}

/** A second client of the same slate: its edits reach the first as a remote update. */
function remoteEdit(doc: Y.Doc, edit: (text: Y.Text) => void) {
  const other = new Y.Doc();
  Y.applyUpdate(other, Y.encodeStateAsUpdate(doc));
  other.on('update', (update: Uint8Array) => Y.applyUpdate(doc, update, 'remote'));
  edit(other.getText('content'));
}

describe('slate editor', () => {
  it('writes typing into the shared text and shows remote changes, undoing only its own', () => {
    const { doc, text, view } = open('hello');
    expect(view.state.doc.toString()).toBe('hello');
    view.dispatch({ changes: { from: 5, insert: ' world' }, userEvent: 'input.type' });
    expect(text.toString()).toBe('hello world');

    remoteEdit(doc, (t) => t.insert(0, '>> '));
    expect(view.state.doc.toString()).toBe('>> hello world');

    // Undo takes back this user's typing, not the other person's insert.
    undo(view);
    expect(view.state.doc.toString()).toBe('>> hello');
    expect(text.toString()).toBe('>> hello');
    redo(view);
    expect(text.toString()).toBe('>> hello world');
    expect(undo(view) && undo(view)).toBe(false);
    expect(text.toString()).toBe('>> hello');
  });

  // A change too large for one message would stop the slate's sync; multi-byte characters count
  // by their UTF-8 size.
  it('refuses a change of its own too large to share, and says so; others’ changes always land', () => {
    let refused = 0;
    const { doc, text, view } = open('start', () => (refused += 1));
    const cases = [
      { insert: 'a'.repeat(MAX_CHANGE_BYTES), lands: true },
      { insert: 'a'.repeat(MAX_CHANGE_BYTES + 1), lands: false },
      { insert: 'é'.repeat(MAX_CHANGE_BYTES / 2 + 1), lands: false },
    ];
    for (const c of cases) {
      const before = text.length;
      view.dispatch({ changes: { from: 0, insert: c.insert }, userEvent: 'input.paste' });
      expect(text.length - before).toBe(c.lands ? c.insert.length : 0);
    }
    expect(refused).toBe(2);
    const before = text.length;
    remoteEdit(doc, (t) => t.insert(0, 'b'.repeat(MAX_CHANGE_BYTES + 1)));
    expect(view.state.doc.length).toBe(before + MAX_CHANGE_BYTES + 1);
    expect(refused).toBe(2);
  });

  it('publishes only the cursor, while focused, and keeps it when the focus leaves', () => {
    const { awareness, view, text } = open('abcdef');
    view.dispatch({ selection: { anchor: 1, head: 3 } });
    expect(awareness.getLocalState()).toEqual({}); // not focused: nothing published

    view.focus();
    view.dispatch({ selection: { anchor: 1, head: 3 } });
    const state = awareness.getLocalState() as { cursor: { anchor: unknown; head: unknown } };
    expect(Object.keys(state)).toEqual(['cursor']);
    const at = (json: unknown) =>
      Y.createAbsolutePositionFromRelativePosition(Y.createRelativePositionFromJSON(json), text.doc!)?.index;
    expect([at(state.cursor.anchor), at(state.cursor.head)]).toEqual([1, 3]);

    view.contentDOM.blur();
    view.dispatch({ selection: { anchor: 0 } });
    expect(awareness.getLocalState()).toEqual(state);
  });

  it('draws a remote cursor without a user as "Anonymous" in #30bced, with a light selection', () => {
    const { doc, text, awareness, parent } = open('one two three');
    const cursor = {
      anchor: Y.relativePositionToJSON(Y.createRelativePositionFromTypeIndex(text, 4)),
      head: Y.relativePositionToJSON(Y.createRelativePositionFromTypeIndex(text, 7)),
    };
    const remote = new Awareness(new Y.Doc());
    remote.setLocalState({ cursor });
    // Applied as the provider applies an awareness message.
    applyAwarenessUpdate(awareness, encodeAwarenessUpdate(remote, [remote.clientID]), 'remote');
    remote.destroy();

    const caret = parent.querySelector<HTMLElement>('.cm-ySelectionCaret')!;
    expect(caret).not.toBeNull();
    expect(caret.style.backgroundColor).toBe('rgb(48, 188, 237)');
    expect(caret.textContent).toContain('Anonymous');
    const selection = parent.querySelector<HTMLElement>('.cm-ySelection')!;
    expect(selection.textContent).toBe('two');
    expect(selection.style.backgroundColor).toBe('rgba(48, 188, 237, 0.2)'); // #30bced33
    expect(doc.getText('content').toString()).toBe('one two three');
  });
});
