// The code editor of an open slate, bound both ways to the document's shared text, with the other
// editors' cursors and selections drawn in it. Loaded on first use: CodeMirror and the binding are
// kept out of the start-up bundle.
import {
  autocompletion,
  closeBrackets,
  closeBracketsKeymap,
  completionKeymap,
} from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import {
  bracketMatching,
  defaultHighlightStyle,
  foldGutter,
  foldKeymap,
  indentOnInput,
  syntaxHighlighting,
} from '@codemirror/language';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { Compartment, EditorState, Transaction, type Extension } from '@codemirror/state';
import {
  crosshairCursor,
  drawSelection,
  dropCursor,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
} from '@codemirror/view';
import { yCollab, ySyncAnnotation } from 'y-codemirror.next';
import type { Awareness } from 'y-protocols/awareness';
import type * as Y from 'yjs';

export const SLATE_FONT_FAMILY = "ui-monospace, 'SF Mono', Menlo, Consolas, monospace";

const features: Extension = [
  lineNumbers(),
  highlightActiveLineGutter(),
  highlightSpecialChars(),
  history(),
  foldGutter(),
  drawSelection(),
  dropCursor(),
  EditorState.allowMultipleSelections.of(true),
  indentOnInput(),
  syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
  bracketMatching(),
  closeBrackets(),
  autocompletion(),
  rectangularSelection(),
  crosshairCursor(),
  highlightActiveLine(),
  highlightSelectionMatches(),
  keymap.of([
    ...closeBracketsKeymap,
    ...defaultKeymap,
    ...searchKeymap,
    ...historyKeymap,
    ...foldKeymap,
    ...completionKeymap,
  ]),
];

/**
 * Other people's edits arrive through the binding; keeping them out of the editor's own history
 * means undo takes back only what this user typed.
 */
export const remoteChangesOutsideHistory = EditorState.transactionExtender.of((tr) =>
  tr.annotation(ySyncAnnotation) ? { annotations: Transaction.addToHistory.of(false) } : null,
);

// The app's theme colours are CSS variables, so the editor follows a theme switch by itself.
const appearance = EditorView.theme({
  '&': {
    height: '100%',
    fontSize: '0.875rem',
    color: 'var(--foreground)',
    backgroundColor: 'var(--background)',
  },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': { fontFamily: SLATE_FONT_FAMILY, overflow: 'auto' },
  '.cm-content': { caretColor: 'var(--foreground)' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--foreground)' },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
    { backgroundColor: 'var(--primary-soft)' },
  '.cm-gutters': {
    backgroundColor: 'var(--background)',
    color: 'var(--muted-foreground)',
    borderRight: '1px solid var(--border)',
  },
  '.cm-activeLine, .cm-activeLineGutter': { backgroundColor: 'var(--foreground-faint)' },
  '.cm-activeLineGutter': { color: 'var(--foreground)' },
  '.cm-selectionMatch': { backgroundColor: 'var(--primary-soft)' },
  '.cm-matchingBracket, &.cm-focused .cm-matchingBracket': { backgroundColor: 'var(--primary-soft)' },
  '.cm-panels': { backgroundColor: 'var(--card)', color: 'var(--foreground)' },
  '.cm-tooltip': {
    backgroundColor: 'var(--popover)',
    color: 'var(--foreground)',
    border: '1px solid var(--border)',
  },
  '.cm-ySelectionInfo': { fontFamily: 'inherit' },
});

/** Whether the app draws its dark theme (the theme provider's class on the root element). */
function appIsDark(): boolean {
  return document.documentElement.classList.contains('dark');
}

/** Tells CodeMirror's own parts (search panel, fold marks) the theme, and follows switches of it. */
function followAppTheme(view: EditorView, theme: Compartment): () => void {
  const observer = new MutationObserver(() => {
    view.dispatch({ effects: theme.reconfigure(EditorView.darkTheme.of(appIsDark())) });
  });
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
  return () => observer.disconnect();
}

/**
 * The most one change may add (UTF-8 bytes): with its framing it must fit in one message to the
 * service, which refuses larger ones.
 */
export const MAX_CHANGE_BYTES = 1000 * 1000;

const utf8 = new TextEncoder();

/** The UTF-8 size of what a transaction inserts. */
function insertedBytes(tr: Transaction): number {
  let length = 0;
  tr.changes.iterChanges((_fromA, _toA, _fromB, _toB, inserted) => {
    length += inserted.length;
  });
  // Three bytes per UTF-16 unit at most; count exactly only near the limit.
  if (length * 3 <= MAX_CHANGE_BYTES) return length;
  let bytes = 0;
  tr.changes.iterChanges((_fromA, _toA, _fromB, _toB, inserted) => {
    bytes += utf8.encode(inserted.toString()).length;
  });
  return bytes;
}

/**
 * Refuses a change of this user's (a paste, a drop) too large to share, and says so through
 * `onRefused`; changes that came from the others are never refused.
 */
export function refuseOversizedChanges(onRefused: () => void): Extension {
  return EditorState.transactionFilter.of((tr) => {
    if (!tr.docChanged || tr.annotation(ySyncAnnotation) || insertedBytes(tr) <= MAX_CHANGE_BYTES) return tr;
    onRefused();
    return [];
  });
}

/** The editor without the binding: its features and its appearance. */
export const slateEditorBase: Extension = [
  features,
  appearance,
  EditorView.contentAttributes.of({ 'aria-label': 'Slate content' }),
];

export interface SlateEditor {
  view: EditorView;
  destroy(): void;
}

/**
 * An editable editor in `parent` on the shared text, drawing the awareness set's remote cursors.
 * `onRefusedChange` hears of a change refused as too large.
 */
export function createSlateEditor(
  parent: HTMLElement,
  text: Y.Text,
  awareness: Awareness,
  onRefusedChange: () => void = () => {},
): SlateEditor {
  const theme = new Compartment();
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: text.toString(),
      extensions: [
        slateEditorBase,
        theme.of(EditorView.darkTheme.of(appIsDark())),
        // No shared undo manager: undo and redo are the editor's own.
        yCollab(text, awareness, { undoManager: false }),
        remoteChangesOutsideHistory,
        refuseOversizedChanges(onRefusedChange),
      ],
    }),
  });
  const stopFollowing = followAppTheme(view, theme);
  return {
    view,
    destroy() {
      stopFollowing();
      view.destroy();
    },
  };
}
