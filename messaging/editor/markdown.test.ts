import type { JSONContent } from '@tiptap/core';
import { describe, expect, it } from 'vitest';
import { editorSchema } from './editorSchema';
import { readMarkdown } from './markdownReader';
import { writeMarkdown } from './markdownWriter';
import type { MentionItem } from './mentionItems';

const ADA = '0b7c6a1e-1111-4aaa-8bbb-000000000001';
const NOBODY = '0b7c6a1e-1111-4aaa-8bbb-0000000000ff';
const items: MentionItem[] = [{ id: ADA, label: 'Ada Lovelace', email: 'ada@example.com', image: null }];

const schema = editorSchema();
type Mark = { type: string; attrs?: Record<string, unknown> };
const text = (value: string, ...marks: (string | Mark)[]): JSONContent => ({
  type: 'text',
  text: value,
  ...(marks.length ? { marks: marks.map((m) => (typeof m === 'string' ? { type: m } : m)) } : {}),
});
const link = (href: string): Mark => ({ type: 'link', attrs: { href } });
const br: JSONContent = { type: 'hardBreak' };
const mention: JSONContent = {
  type: 'mention',
  attrs: { id: ADA, label: 'Ada Lovelace', mentionSuggestionChar: '@' },
};
const p = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', content });
const li = (...content: JSONContent[]): JSONContent => ({ type: 'listItem', content });
const bullets = (...content: JSONContent[]): JSONContent => ({ type: 'bulletList', content });
const numbers = (start: number, ...content: JSONContent[]): JSONContent => ({
  type: 'orderedList',
  attrs: { start },
  content,
});
const code = (value: string, language: string | null = null): JSONContent => ({
  type: 'codeBlock',
  attrs: { language },
  content: [text(value)],
});
const quote = (...content: JSONContent[]): JSONContent => ({ type: 'blockquote', content });

function docOf(...blocks: JSONContent[]) {
  return schema.nodeFromJSON({ type: 'doc', content: blocks });
}

describe('stored text written from the editor, and read back', () => {
  // Each document is written as the stored text, and reading that text gives the document again.
  it.each<[string, JSONContent[], string]>([
    ['angle brackets as entities', [p(text('x<y and a>b'))], 'x&lt;y and a&gt;b'],
    ['an asterisk', [p(text('2*3'))], '2\\*3'],
    ['backticks, backslashes, tildes and brackets', [p(text('a`b\\c~d[e]'))], 'a\\`b\\\\c\\~d\\[e\\]'],
    ['underscores: kept between word characters', [p(text('snake_case _x_'))], 'snake_case \\_x\\_'],
    ['a typed character reference stays text', [p(text('&lt; &#65; & done'))], '&amp;lt; &amp;#65; & done'],
    ['a leading list marker', [p(text('- not a list'))], '\\- not a list'],
    ['a leading plus and space', [p(text('+ one'))], '\\+ one'],
    ['a leading quote marker', [p(text('> not a quote'))], '&gt; not a quote'],
    ['a leading heading marker', [p(text('# not a heading'))], '\\# not a heading'],
    ['a leading number and period', [p(text('1. not a list'))], '1\\. not a list'],
    ['a leading number and parenthesis', [p(text('2) not a list'))], '2\\) not a list'],
    ['a list marker after a line break', [p(text('one'), br, text('- two'))], 'one\\\n\\- two'],
    ['paragraphs apart by a blank line', [p(text('one')), p(text('two'))], 'one\n\ntwo'],
    ['a line break', [p(text('a'), br, text('b'))], 'a\\\nb'],
    [
      'bold, italic, strikethrough',
      [p(text('b', 'bold'), text(' '), text('i', 'italic'), text(' '), text('s', 'strike'))],
      '**b** *i* ~~s~~',
    ],
    ['inline code', [p(text('a*b', 'code'))], '`a*b`'],
    ['inline code holding backticks', [p(text('a``b', 'code'))], '``` a``b ```'],
    ['a link', [p(text('site', link('https://example.com/a_(b)')))], '[site](https://example.com/a_\\(b\\))'],
    [
      'an address as its own text',
      [p(text('https://example.com', link('https://example.com')))],
      '<https://example.com>',
    ],
    ['a mention', [p(text('hi '), mention, text('!'))], `hi @{${ADA}}!`],
    ['emoji as characters', [p(text('ok 👍🏽 ❤️ 🇩🇪'))], 'ok 👍🏽 ❤️ 🇩🇪'],
    [
      'a tight bulleted list with a nested list',
      [bullets(li(p(text('a'))), li(p(text('b')), bullets(li(p(text('c')))))), p(text('after'))],
      '- a\n- b\n  - c\n\nafter',
    ],
    [
      'a numbered list padded to its widest number',
      [numbers(9, li(p(text('nine'))), li(p(text('ten'))))],
      ' 9. nine\n10. ten',
    ],
    [
      'a code block with its language',
      [code('const a = 1;\nx < y', 'ts')],
      '```ts\nconst a = 1;\nx < y\n```',
    ],
    ['a code block holding a fence', [code('```\nhi\n```')], '````\n```\nhi\n```\n````'],
    ['a block quote', [quote(p(text('quoted'), br, text('more')))], '> quoted\\\n> more'],
  ])('%s', (_case, blocks, stored) => {
    const doc = docOf(...blocks);
    expect(writeMarkdown(doc)).toBe(stored);
    expect(readMarkdown(schema, stored, items).toJSON()).toEqual(doc.toJSON());
  });

  it.each<[string, JSONContent[], string]>([
    ['underline as plain text', [p(text('under', 'underline'), text(' line'))], 'under line'],
    ['no line breaks at the end of a paragraph', [p(text('a'), br, br), p(text('b'))], 'a\n\nb'],
  ])('writes %s', (_case, blocks, stored) => {
    expect(writeMarkdown(docOf(...blocks))).toBe(stored);
  });
});

describe('reading stored text into the editor', () => {
  const read = (stored: string) => readMarkdown(schema, stored, items).toJSON().content;

  it.each<[string, string, JSONContent[]]>([
    ['a known id with braces', `@{${ADA}} hi`, [p(mention, text(' hi'))]],
    ['a known id without braces', `@${ADA} hi`, [p(mention, text(' hi'))]],
    ['an unknown id stays text', `@{${NOBODY}}`, [p(text(`@{${NOBODY}}`))]],
    ['an id inside code stays code', `\`@{${ADA}}\``, [p(text(`@{${ADA}}`, 'code'))]],
    ['every newline a line break', 'one\ntwo', [p(text('one'), br, text('two'))]],
    ['raw HTML as text', '<b>hi</b>', [p(text('<b>hi</b>'))]],
    ['a bare address is not a link', 'see https://example.com', [p(text('see https://example.com'))]],
    ['a heading as a paragraph', '## Title', [p(text('Title'))]],
  ])('%s', (_case, stored, content) => {
    expect(read(stored)).toEqual(content);
  });
});
