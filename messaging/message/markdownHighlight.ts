// The words searched for, marked in a drawn message body: a word of the text is marked when it
// begins with a word of the query (as the service's search matches), ignoring case and accents.
import type { Element, ElementContent, Root } from 'hast';

/** The words of a search query, in lower case without accents. */
export function searchWords(query: string): string[] {
  return [...new Set((fold(query).match(/[\p{L}\p{N}]+/gu) ?? []).filter(Boolean))];
}

function fold(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

/** The folded text with, for each of its characters, where it came from in the original. */
function foldWithMap(text: string): { folded: string; from: number[] } {
  let folded = '';
  const from: number[] = [];
  let at = 0;
  for (const char of text) {
    const piece = fold(char);
    for (let i = 0; i < piece.length; i++) from.push(at);
    folded += piece;
    at += char.length;
  }
  from.push(at);
  return { folded, from };
}

/** The [start, end) ranges of the words of `text` that begin with one of `words`. */
export function highlightRanges(text: string, words: readonly string[]): [number, number][] {
  if (words.length === 0) return [];
  const { folded, from } = foldWithMap(text);
  const ranges: [number, number][] = [];
  const wordStart = /[\p{L}\p{N}]+/gu;
  for (const match of folded.matchAll(wordStart)) {
    const start = match.index ?? 0;
    // The whole word is marked: the search found it by its beginning.
    if (words.some((word) => match[0].startsWith(word)))
      ranges.push([from[start]!, from[start + match[0].length]!]);
  }
  return ranges;
}

function marked(children: ElementContent[], words: readonly string[]): ElementContent[] {
  return children.flatMap((child): ElementContent[] => {
    if (child.type === 'element') {
      return [{ ...child, children: marked(child.children, words) } as Element];
    }
    if (child.type !== 'text') return [child];
    const ranges = highlightRanges(child.value, words);
    if (ranges.length === 0) return [child];
    const out: ElementContent[] = [];
    let last = 0;
    for (const [start, end] of ranges) {
      if (start > last) out.push({ type: 'text', value: child.value.slice(last, start) });
      out.push({
        type: 'element',
        tagName: 'mark',
        properties: { className: ['search-highlight'] },
        children: [{ type: 'text', value: child.value.slice(start, end) }],
      });
      last = end;
    }
    if (last < child.value.length) out.push({ type: 'text', value: child.value.slice(last) });
    return out;
  });
}

/** A copy of the drawn tree with the searched words marked (the kept tree is never changed). */
export function highlightTree(tree: Root, words: readonly string[]): Root {
  if (words.length === 0) return tree;
  return { ...tree, children: marked(tree.children as ElementContent[], words) } as Root;
}
