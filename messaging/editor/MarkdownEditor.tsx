// The rich-text editor that writes stored message text (Markdown with mention tokens). The editor and
// its Markdown reader and writer are a separate chunk, loaded on first use; until it is there, an
// empty box of the same size with the placeholder holds its place. Used by the composer and by message
// editing.
import { lazy, Suspense, useCallback, useImperativeHandle, useRef, useState, type Ref } from 'react';
import type { MentionItem } from './mentionItems';

/** Commands the editor offers its owner. */
export interface MarkdownEditorHandle {
  /** Empties the content. */
  clear: () => void;
  focus: () => void;
  /** Focuses the editor and inserts the text at the caret. */
  insertText: (text: string) => void;
  /** Focuses the editor and types "@", which opens the mention suggestions. */
  triggerMention: () => void;
  /** Replaces the content by parsing Markdown, without reporting a change. */
  setMarkdown: (markdown: string) => void;
}

export interface MarkdownEditorProps {
  initialMarkdown?: string;
  /** Default "Message…". */
  placeholder?: string;
  /**
   * Focus the editor once it has loaded. "unlessMoved" focuses it only if focus is still where it was
   * when the editor was placed and is not in an open menu or dialog: a menu the user opened while the
   * editor (or the page around it) loaded keeps it.
   */
  autoFocus?: boolean | 'unlessMoved';
  showToolbar?: boolean;
  /** The whole text as Markdown, after every change. */
  onChangeMarkdown?: (markdown: string) => void;
  onSubmit?: () => void;
  onEscape?: () => void;
  /** Called after every change. */
  onTyping?: () => void;
  mentionItems?: readonly MentionItem[];
  /** The accessible name of the text area (default: the placeholder). */
  label?: string;
  ref?: Ref<MarkdownEditorHandle>;
}

export const DEFAULT_EDITOR_PLACEHOLDER = 'Message…';

const loadEditor = () => import('./RichTextEditor');
const RichTextEditor = lazy(loadEditor);

/** Starts loading the editor ahead of its first use. */
export function preloadMarkdownEditor(): void {
  void loadEditor().catch(() => undefined);
}

/** Where focus belongs to something the user opened: an "unlessMoved" editor leaves it there. */
const OPEN_POPUPS = '[role="menu"], [role="dialog"], [role="alertdialog"], [role="listbox"]';

/** The empty editor's look, while the editor itself loads. */
function EditorPlaceholder({ placeholder }: { placeholder: string }) {
  return (
    <div className="min-h-[2.75rem] px-3 py-2.5 text-sm text-muted-foreground" aria-hidden>
      {placeholder}
    </div>
  );
}

type Command = (handle: MarkdownEditorHandle) => void;

/**
 * The owner's handle works before the editor has loaded: commands wait for it and run in order (so
 * a draft read early still lands in the editor).
 */
function useDeferredHandle(ref: Ref<MarkdownEditorHandle> | undefined) {
  const inner = useRef<MarkdownEditorHandle | null>(null);
  const waiting = useRef<Command[]>([]);
  const run = useCallback((command: Command) => {
    if (inner.current) command(inner.current);
    else waiting.current.push(command);
  }, []);
  useImperativeHandle(
    ref,
    () => ({
      clear: () => run((h) => h.clear()),
      focus: () => run((h) => h.focus()),
      insertText: (text) => run((h) => h.insertText(text)),
      triggerMention: () => run((h) => h.triggerMention()),
      setMarkdown: (markdown) => run((h) => h.setMarkdown(markdown)),
    }),
    [run],
  );
  return useCallback((handle: MarkdownEditorHandle | null) => {
    inner.current = handle;
    if (!handle) return;
    const commands = waiting.current.splice(0);
    for (const command of commands) command(handle);
  }, []);
}

export function MarkdownEditor({ ref, autoFocus = false, ...props }: MarkdownEditorProps) {
  const placeholder = props.placeholder ?? DEFAULT_EDITOR_PLACEHOLDER;
  const innerRef = useDeferredHandle(ref);
  const [focusWhenPlaced] = useState(() => (typeof document === 'undefined' ? null : document.activeElement));
  const shouldFocus = useCallback(
    () =>
      autoFocus === true ||
      (autoFocus === 'unlessMoved' &&
        document.activeElement === focusWhenPlaced &&
        !document.activeElement?.closest(OPEN_POPUPS)),
    [autoFocus, focusWhenPlaced],
  );
  return (
    <Suspense fallback={<EditorPlaceholder placeholder={placeholder} />}>
      <RichTextEditor {...props} placeholder={placeholder} shouldFocus={shouldFocus} ref={innerRef} />
    </Suspense>
  );
}
