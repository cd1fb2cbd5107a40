// The editor behind `MarkdownEditor` (loaded on first use): TipTap with the chat keys, mention
// suggestions, emoji images, and the optional formatting toolbar; every change is written out as
// stored message text.
import type { Editor, JSONContent } from '@tiptap/core';
import { Placeholder } from '@tiptap/extensions';
import { EditorContent, useEditor } from '@tiptap/react';
import { useEffect, useImperativeHandle, useRef, useState } from 'react';
import { useLatest } from '../../kit/useLatest';
import { ChatKeys } from './editorKeys';
import { contentExtensions, editorSchema } from './editorSchema';
import { EmojiImages } from './emojiDecorations';
import { FormattingToolbar } from './FormattingToolbar';
import type { MarkdownEditorProps } from './MarkdownEditor';
import { readMarkdown } from './markdownReader';
import { writeMarkdown } from './markdownWriter';
import { MentionSuggestions, useMentionList } from './MentionSuggestions';
import { mentionSuggestion } from './mentionSuggestion';
import type { MentionItem } from './mentionItems';
import './editor.css';

const NO_ITEMS: readonly MentionItem[] = [];

function contentOf(markdown: string, items: readonly MentionItem[]): JSONContent {
  return readMarkdown(editorSchema(), markdown, items).toJSON() as JSONContent;
}

/** Replaces the whole content without reporting a change and without an undo step. */
/**
 * Whether the editor library has destroyed this editor: it can swap the editor of a mounted component
 * for a new one, and the component sees the new one only at its next render.
 */
function isGone(editor: Editor): boolean {
  return (editor as { schema: Editor['schema'] | null }).schema === null;
}

function replaceContent(editor: Editor, content: JSONContent | null): void {
  const doc = content ? editor.schema.nodeFromJSON(content) : editor.schema.topNodeType.createAndFill()!;
  const { tr } = editor.state;
  tr.replaceWith(0, tr.doc.content.size, doc.content);
  editor.view.dispatch(tr.setMeta('preventUpdate', true).setMeta('addToHistory', false));
}

/** Types `text` at the caret, with a space before an "@" that would otherwise follow a word. */
function typeAtCaret(editor: Editor, text: string): void {
  const { $from } = editor.state.selection;
  const before = $from.parent.textBetween(Math.max(0, $from.parentOffset - 1), $from.parentOffset, '', ' ');
  const spaced = text === '@' && before && !/\s/.test(before) ? ' @' : text;
  editor.chain().focus().insertContent({ type: 'text', text: spaced }).run();
}

type RichTextEditorProps = Omit<MarkdownEditorProps, 'autoFocus'> & {
  placeholder: string;
  /** Asked once, when the editor is created: whether to take focus. */
  shouldFocus: () => boolean;
};

export default function RichTextEditor(props: RichTextEditorProps) {
  const { ref, initialMarkdown, shouldFocus, showToolbar = false, mentionItems = NO_ITEMS } = props;
  const latest = useLatest(props);
  // Asked once: the option only counts when the editor is created.
  const [focusOnCreate] = useState(shouldFocus);
  const mentions = useMentionList();
  const sink = useLatest(mentions.sink);
  // The text last put in from outside, re-read when mention items arrive until the user edits it:
  // a draft read before the channel's members are known still gets its mentions.
  const lastSet = useRef<{ markdown: string; edited: boolean } | null>(
    initialMarkdown ? { markdown: initialMarkdown, edited: false } : null,
  );

  const editor = useEditor(
    {
      extensions: [
        ...contentExtensions(
          mentionSuggestion(
            () => latest.current.mentionItems ?? NO_ITEMS,
            () => sink.current,
          ),
        ),
        Placeholder.configure({ placeholder: () => latest.current.placeholder }),
        EmojiImages,
        ChatKeys.configure({
          handlers: () => ({
            submit: () => latest.current.onSubmit?.(),
            escape: () => {
              const onEscape = latest.current.onEscape;
              onEscape?.();
              return !!onEscape;
            },
          }),
        }),
      ],
      content: initialMarkdown ? contentOf(initialMarkdown, mentionItems) : undefined,
      autofocus: focusOnCreate ? 'end' : false,
      shouldRerenderOnTransaction: false,
      editorProps: {
        attributes: () => ({
          class: 'message-body chat-editor',
          role: 'textbox',
          'aria-multiline': 'true',
          'aria-label': latest.current.label ?? latest.current.placeholder,
        }),
      },
      onUpdate: ({ editor: e }) => {
        if (lastSet.current) lastSet.current.edited = true;
        const markdown = writeMarkdown(e.state.doc);
        latest.current.onChangeMarkdown?.(markdown);
        latest.current.onTyping?.();
      },
    },
    [],
  );

  // Content put in while the editor was being swapped goes into its successor (undefined: none).
  const forSuccessor = useRef<JSONContent | null | undefined>(undefined);
  useImperativeHandle(ref, () => {
    const put = (content: JSONContent | null) => {
      if (isGone(editor)) forSuccessor.current = content;
      else replaceContent(editor, content);
    };
    return {
      clear: () => {
        lastSet.current = null;
        put(null);
      },
      focus: () => {
        if (!isGone(editor)) editor.commands.focus();
      },
      insertText: (text) => {
        if (!isGone(editor)) typeAtCaret(editor, text);
      },
      triggerMention: () => {
        if (!isGone(editor)) typeAtCaret(editor, '@');
      },
      setMarkdown: (markdown) => {
        lastSet.current = { markdown, edited: false };
        put(contentOf(markdown, latest.current.mentionItems ?? NO_ITEMS));
      },
    };
  }, [editor, latest]);
  useEffect(() => {
    if (forSuccessor.current === undefined || isGone(editor)) return;
    replaceContent(editor, forSuccessor.current);
    forSuccessor.current = undefined;
  }, [editor]);

  const itemIds = mentionItems.map((item) => item.id).join(',');
  useEffect(() => {
    const set = lastSet.current;
    if (set && !set.edited && itemIds && !isGone(editor))
      replaceContent(editor, contentOf(set.markdown, latest.current.mentionItems!));
  }, [editor, itemIds, latest]);

  // A new placeholder or label shows at once, not only at the next keystroke.
  useEffect(() => {
    if (!isGone(editor)) editor.view.dispatch(editor.state.tr.setMeta('addToHistory', false));
  }, [editor, props.placeholder, props.label]);

  return (
    <div data-markdown-editor>
      {showToolbar ? <FormattingToolbar editor={editor} /> : null}
      <div className="max-h-[10rem] min-h-[2.75rem] overflow-y-auto">
        <EditorContent editor={editor} />
      </div>
      {mentions.view ? <MentionSuggestions view={mentions.view} highlighted={mentions.highlighted} /> : null}
    </div>
  );
}
