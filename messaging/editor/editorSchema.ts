// What a message can hold in the editor: paragraphs, bulleted and numbered lists, code blocks, block
// quotes and line breaks; bold, italic, underline, strikethrough, inline code and links; mentions.
// Headings and horizontal rules have no place in a chat message.
import { getSchema, type AnyExtension } from '@tiptap/core';
import Mention, { type MentionOptions } from '@tiptap/extension-mention';
import type { Schema } from '@tiptap/pm/model';
import StarterKit from '@tiptap/starter-kit';

export type MentionSuggestion = MentionOptions['suggestion'];

/** The extensions that define the document; the live editor adds its behaviour on top. */
export function contentExtensions(suggestion?: MentionSuggestion): AnyExtension[] {
  return [
    StarterKit.configure({
      heading: false,
      horizontalRule: false,
      // Typed and pasted web addresses become links; clicking one while writing only places the caret.
      link: { openOnClick: false, autolink: true, linkOnPaste: true, defaultProtocol: 'https' },
      // Code is not prose: the spelling checker leaves inline code and code blocks alone.
      code: { HTMLAttributes: { spellcheck: 'false' } },
      codeBlock: { HTMLAttributes: { spellcheck: 'false' } },
    }),
    Mention.configure({
      HTMLAttributes: { class: 'mention-chip' },
      renderText: ({ node }) => `@${node.attrs.label ?? node.attrs.id}`,
      renderHTML: ({ node, options }) => [
        'span',
        { ...options.HTMLAttributes, 'data-user-id': node.attrs.id, 'data-label': node.attrs.label },
        `@${node.attrs.label ?? node.attrs.id}`,
      ],
      ...(suggestion ? { suggestion } : {}),
    }),
  ];
}

let schema: Schema | null = null;

/** The document schema, for reading and writing Markdown outside a live editor. */
export function editorSchema(): Schema {
  return (schema ??= getSchema(contentExtensions()));
}
