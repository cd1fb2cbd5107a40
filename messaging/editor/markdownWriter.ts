// The editor's document as stored message text: CommonMark with strikethrough, mentions as
// "@{<user id>}". Built on prosemirror-markdown's serializer with the editor's node names, plus what a
// chat message needs on top of it:
// - "<" and ">" become "&lt;" and "&gt;" (the stored text never carries HTML), and an "&" that would
//   start a character reference becomes "&amp;", so typed entity names stay text;
// - a line after a line break is escaped like the start of a block ("- x" there must not become a list),
//   and so is a leading "1) " (the other ordered-list marker).
// Underline has no Markdown form: underlined text is stored as plain text.
import type { Node as PMNode } from '@tiptap/pm/model';
import { defaultMarkdownSerializer, MarkdownSerializer, MarkdownSerializerState } from 'prosemirror-markdown';
import { mentionToken } from '../../core/bodyTokens';

type MarkSerializerSpec = MarkdownSerializer['marks'][string];
type NodeWriter = (state: StoredTextState, node: PMNode, parent: PMNode, index: number) => void;

interface StateInternals {
  out: string;
  inAutolink: boolean | undefined;
}

// The state's constructor and output are internal in the typings, though stable and documented in use.
const StateBase = MarkdownSerializerState as unknown as new (
  nodes: Record<string, NodeWriter>,
  marks: Record<string, MarkSerializerSpec>,
  options: Record<string, unknown>,
) => MarkdownSerializerState & StateInternals;

class StoredTextState extends StateBase {
  /** Set by a written line break: the next text starts a line. */
  lineStart = false;

  esc(str: string, startOfLine = false): string {
    const atLineStart = startOfLine || this.lineStart;
    this.lineStart = false;
    const safe = str
      .replace(/&(?=#?[0-9a-z]+;)/gi, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;');
    const escaped = super.esc(safe, atLineStart);
    return atLineStart ? escaped.replace(/^(\s*\d+)\)(\s|$)/, '$1\\)$2') : escaped;
  }
}

const base = defaultMarkdownSerializer.nodes as unknown as Record<string, NodeWriter>;

const nodes: Record<string, NodeWriter> = {
  paragraph: base.paragraph!,
  blockquote: base.blockquote!,
  listItem: base.list_item!,
  text: base.text!,
  bulletList: (state, node) => state.renderList(node, '  ', () => '- '),
  orderedList: (state, node) => {
    const start = Number(node.attrs.start) || 1;
    const width = String(start + node.childCount - 1).length;
    state.renderList(node, ' '.repeat(width + 2), (i) => `${String(start + i).padStart(width)}. `);
  },
  codeBlock: (state, node) => {
    const runs = node.textContent.match(/`{3,}/g);
    const fence = runs ? `${runs.sort().at(-1)}\`` : '```';
    state.write(`${fence}${node.attrs.language ?? ''}\n`);
    state.text(node.textContent, false);
    state.write('\n');
    state.write(fence);
    state.closeBlock(node);
  },
  hardBreak: (state, node, parent, index) => {
    // A break with nothing but breaks after it ends the paragraph and is dropped.
    for (let i = index + 1; i < parent.childCount; i++) {
      if (parent.child(i).type !== node.type) {
        state.write('\\\n');
        state.lineStart = true;
        return;
      }
    }
  },
  mention: (state, node) => {
    state.write(mentionToken(String(node.attrs.id)));
    state.lineStart = false;
  },
};

const plain: MarkSerializerSpec = { open: '', close: '', mixable: true };

const marks: Record<string, MarkSerializerSpec> = {
  bold: defaultMarkdownSerializer.marks.strong!,
  italic: defaultMarkdownSerializer.marks.em!,
  strike: { open: '~~', close: '~~', mixable: true, expelEnclosingWhitespace: true },
  code: defaultMarkdownSerializer.marks.code!,
  link: defaultMarkdownSerializer.marks.link!,
  underline: plain,
};

class StoredTextSerializer extends MarkdownSerializer {
  serialize(content: PMNode, options: Record<string, unknown> = {}): string {
    // Lists are tight: no blank line between items.
    const state = new StoredTextState(nodes, marks, { ...this.options, tightLists: true, ...options });
    state.renderContent(content);
    return state.out;
  }
}

const serializer = new StoredTextSerializer(nodes as never, marks, { hardBreakNodeName: 'hardBreak' });

/** The document as stored message text (not trimmed: callers trim where the text is stored). */
export function writeMarkdown(doc: PMNode): string {
  return serializer.serialize(doc);
}
