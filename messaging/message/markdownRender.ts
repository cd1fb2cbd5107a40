// Stored message text as React elements: Markdown with the GitHub extensions, every newline a line
// break, and the body tokens (mentions, slate cards, emoji) as their own nodes. One processor serves
// every message, and the parsed tree of each body is kept (the most recent 1000), so drawing a
// channel again, or the same text in another list, does not parse it again. Raw HTML stays literal
// text; link and image addresses keep only the safe schemes, and a picture from another server is
// drawn as a link to it: loading it in place would tell that server who read the message, and when.
import type { Element, ElementContent, Root, RootContent } from 'hast';
import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime';
import { urlAttributes } from 'html-url-attributes';
import type { ReactNode } from 'react';
import { Fragment, jsx, jsxs } from 'react/jsx-runtime';
import { defaultUrlTransform } from 'react-markdown';
import remarkBreaks from 'remark-breaks';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';
import { visit } from 'unist-util-visit';
import { config } from '../../core/config';
import { isServiceAddress } from '../../core/urls';
import { remarkBodyTokens } from './markdownTokens';

const processor = unified()
  .use(remarkParse)
  .use(remarkGfm)
  .use(remarkBreaks)
  .use(remarkBodyTokens)
  .use(remarkRehype, { allowDangerousHtml: true })
  .freeze();

function makeSafe(tree: Root): void {
  visit(tree, (node, index, parent) => {
    if (node.type === 'raw' && parent && typeof index === 'number') {
      parent.children[index] = { type: 'text', value: node.value };
      return;
    }
    if (node.type !== 'element') return;
    const element = node as Element;
    for (const [name, tags] of Object.entries(urlAttributes)) {
      if (name in element.properties && (tags === null || tags.includes(element.tagName))) {
        element.properties[name] = defaultUrlTransform(String(element.properties[name] ?? ''));
      }
    }
  });
}

/** Marks a picture from another server, drawn as a link (or, inside a link, as its text). */
export const REMOTE_IMAGE_ATTRIBUTE = 'data-remote-image';

function heldImage(image: Element, insideLink: boolean): Element {
  const src = String(image.properties.src ?? '');
  const alt = String(image.properties.alt ?? '').trim();
  const title = image.properties.title;
  const children: ElementContent[] = [{ type: 'text', value: alt || src }];
  // A link inside a link would nest one control in another: there the outer link stays the target.
  if (insideLink) return { type: 'element', tagName: 'span', properties: { dataRemoteImage: '' }, children };
  return {
    type: 'element',
    tagName: 'a',
    properties: { href: src, title: title ? String(title) : src, dataRemoteImage: '' },
    children,
  };
}

/** Replaces every picture not served by the service (or the page's own origin) with a link to it. */
function holdRemoteImages(parent: Root | Element, insideLink: boolean): void {
  parent.children = parent.children.map((child): RootContent => {
    if (child.type !== 'element') return child;
    if (child.tagName === 'img') {
      const src = String(child.properties.src ?? '');
      if (src && isServiceAddress(src)) return child;
      return heldImage(child, insideLink);
    }
    holdRemoteImages(child, insideLink || child.tagName === 'a');
    return child;
  }) as typeof parent.children;
}

const TREES_KEPT = 1000;
const trees = new Map<string, Root>();
// Which pictures are held depends on the service's address: a new one starts a new cache.
let treesFor = config.API_BASE_URL;

export function bodyTree(body: string): Root {
  if (treesFor !== config.API_BASE_URL) {
    trees.clear();
    treesFor = config.API_BASE_URL;
  }
  const kept = trees.get(body);
  if (kept) {
    // Most recently used last, so the oldest is the first to go.
    trees.delete(body);
    trees.set(body, kept);
    return kept;
  }
  const tree = processor.runSync(processor.parse(body)) as Root;
  makeSafe(tree);
  holdRemoteImages(tree, false);
  trees.set(body, tree);
  if (trees.size > TREES_KEPT) trees.delete(trees.keys().next().value!);
  return tree;
}

export type BodyComponents = Partial<Components>;

export function renderBody(body: string, components: BodyComponents): ReactNode {
  return toJsxRuntime(bodyTree(body), {
    Fragment,
    jsx,
    jsxs,
    components,
    ignoreInvalidStyle: true,
    passKeys: true,
    passNode: true,
  });
}
