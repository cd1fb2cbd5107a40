// Stored message text back into the editor (drafts, a message being edited): markdown-it with raw HTML
// off, no bare-address links and every newline a line break, mapped onto the editor's nodes by
// prosemirror-markdown's parser. "@{<id>}" (or "@<id>") outside code becomes a mention when the id is
// one of the offered mention items; other ids stay text. What the editor cannot hold is flattened:
// headings become paragraphs, rules and images are dropped, tables stay text.
import type { Node as PMNode, Schema } from '@tiptap/pm/model';
import MarkdownIt from 'markdown-it';
import type StateInline from 'markdown-it/lib/rules_inline/state_inline.mjs';
import type Token from 'markdown-it/lib/token.mjs';
import { MarkdownParser } from 'prosemirror-markdown';
import type { MentionItem } from './mentionItems';

const MENTION = /^@\{?([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\}?/;

interface ReadEnv {
  mentionLabels: Map<string, string>;
}

function mentionRule(state: StateInline, silent: boolean): boolean {
  if (state.src.charCodeAt(state.pos) !== 0x40 /* @ */) return false;
  const match = MENTION.exec(state.src.slice(state.pos, state.pos + 40));
  const labels = (state.env as ReadEnv).mentionLabels;
  const label = match ? labels?.get(match[1]!) : undefined;
  if (!match || label === undefined) return false;
  if (!silent) {
    const token = state.push('mention', '', 0);
    token.meta = { id: match[1], label };
  }
  state.pos += match[0].length;
  return true;
}

function tokenizer(): MarkdownIt {
  const md = new MarkdownIt({ html: false, linkify: false, breaks: true });
  md.disable('table');
  md.inline.ruler.before('text', 'mention', mentionRule);
  return md;
}

function language(token: Token): string | null {
  return token.info.trim().split(/\s+/)[0] || null;
}

const parsers = new WeakMap<Schema, MarkdownParser>();

function parserFor(schema: Schema): MarkdownParser {
  let parser = parsers.get(schema);
  if (!parser) {
    parser = new MarkdownParser(schema, tokenizer(), {
      blockquote: { block: 'blockquote' },
      paragraph: { block: 'paragraph' },
      heading: { block: 'paragraph' },
      list_item: { block: 'listItem' },
      bullet_list: { block: 'bulletList' },
      ordered_list: {
        block: 'orderedList',
        getAttrs: (tok) => ({ start: Number(tok.attrGet('start')) || 1 }),
      },
      code_block: { block: 'codeBlock', noCloseToken: true, getAttrs: () => ({ language: null }) },
      fence: { block: 'codeBlock', noCloseToken: true, getAttrs: (tok) => ({ language: language(tok) }) },
      hr: { ignore: true, noCloseToken: true },
      image: { ignore: true, noCloseToken: true },
      hardbreak: { node: 'hardBreak' },
      softbreak: { node: 'hardBreak' },
      mention: { node: 'mention', getAttrs: (tok) => ({ id: tok.meta.id, label: tok.meta.label }) },
      em: { mark: 'italic' },
      strong: { mark: 'bold' },
      s: { mark: 'strike' },
      code_inline: { mark: 'code', noCloseToken: true },
      link: {
        mark: 'link',
        getAttrs: (tok) => ({ href: tok.attrGet('href'), title: tok.attrGet('title') || null }),
      },
    });
    parsers.set(schema, parser);
  }
  return parser;
}

/** Parses stored text into a document of `schema`, turning the ids of `mentionItems` into mentions. */
export function readMarkdown(schema: Schema, markdown: string, mentionItems: readonly MentionItem[]): PMNode {
  const env: ReadEnv = { mentionLabels: new Map(mentionItems.map((item) => [item.id, item.label])) };
  return parserFor(schema).parse(markdown, env);
}
