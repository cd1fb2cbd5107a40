// A remark step that finds the two tokens of stored message text (mentions and slate cards) and the
// emoji that have an image in the parsed Markdown, and turns them into their own nodes. Code spans and
// code blocks are leaves with a `value`, never text nodes, so tokens and emoji inside code stay literal.
// Link text gets its emoji but no tokens: a chip or a card inside a link would nest one control in
// another.
import { splitEmoji, type EmojiPiece } from '../../kit/emoji/emoji';

const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}';
const EMAIL = '[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}';

/** Mentions by id ("@{<uuid>}", braces optional), by e-mail ("@a@b.co"), and slate cards. */
const TOKEN = new RegExp(`@\\{?(${UUID})\\}?|@(${EMAIL})|\\[code-session:(${UUID})\\]`, 'g');
const EMAIL_ONLY = new RegExp(`^${EMAIL}$`);

/** How a token node is marked in the rendered tree, read back by the body's element renderers. */
export const TOKEN_KIND_ATTRIBUTE = 'data-token-kind';

interface MdNode {
  type: string;
  value?: string;
  url?: string;
  children?: MdNode[];
  data?: Record<string, unknown>;
}

export type BodyToken =
  { kind: 'mention'; userId: string | null; email: string | null } | { kind: 'slate'; sessionId: string };

function tokenNode(token: BodyToken): MdNode {
  const hProperties: Record<string, string> =
    token.kind === 'mention'
      ? { dataTokenKind: 'mention', dataUserId: token.userId ?? '', dataEmail: token.email ?? '' }
      : { dataTokenKind: 'slate', dataSessionId: token.sessionId };
  return { type: `zelto-${token.kind}`, children: [], data: { hName: 'span', hProperties } };
}

/** Splits plain text into text pieces and tokens, in order. */
export function splitTokens(text: string): (string | BodyToken)[] {
  const parts: (string | BodyToken)[] = [];
  let last = 0;
  for (const match of text.matchAll(TOKEN)) {
    const at = match.index ?? 0;
    if (at > last) parts.push(text.slice(last, at));
    if (match[1]) parts.push({ kind: 'mention', userId: match[1], email: null });
    else if (match[2]) parts.push({ kind: 'mention', userId: null, email: match[2] });
    else parts.push({ kind: 'slate', sessionId: match[3]! });
    last = at + match[0].length;
  }
  if (last < text.length) parts.push(text.slice(last));
  return parts;
}

function emojiNode({ emoji, key }: EmojiPiece): MdNode {
  return {
    type: 'zelto-emoji',
    children: [],
    data: { hName: 'span', hProperties: { dataTokenKind: 'emoji', dataEmoji: emoji, dataEmojiKey: key } },
  };
}

function textNodes(value: string, withTokens: boolean): MdNode[] {
  const nodes: MdNode[] = [];
  for (const part of withTokens ? splitTokens(value) : [value]) {
    if (typeof part !== 'string') {
      nodes.push(tokenNode(part));
      continue;
    }
    for (const piece of splitEmoji(part)) {
      nodes.push(typeof piece === 'string' ? { type: 'text', value: piece } : emojiNode(piece));
    }
  }
  return nodes;
}

function textOf(node: MdNode): string {
  if (typeof node.value === 'string') return node.value;
  return (node.children ?? []).map(textOf).join('');
}

/**
 * The GitHub extensions turn a bare e-mail address into a mailto link before this step runs, so
 * "@ava@example.com" arrives as a text ending in "@" followed by that link: rejoin them here.
 */
function rejoinEmailMentions(children: MdNode[]): MdNode[] {
  const out: MdNode[] = [];
  for (let i = 0; i < children.length; i++) {
    const node = children[i]!;
    const next = children[i + 1];
    if (
      node.type === 'text' &&
      node.value?.endsWith('@') &&
      next?.type === 'link' &&
      next.url?.startsWith('mailto:')
    ) {
      const email = textOf(next);
      if (next.url === `mailto:${email}` && EMAIL_ONLY.test(email)) {
        const rest = node.value.slice(0, -1);
        if (rest) out.push({ ...node, value: rest });
        out.push(tokenNode({ kind: 'mention', userId: null, email }));
        i++;
        continue;
      }
    }
    out.push(node);
  }
  return out;
}

function transform(parent: MdNode, withTokens: boolean): void {
  if (!parent.children) return;
  const children: MdNode[] = [];
  for (const child of withTokens ? rejoinEmailMentions(parent.children) : parent.children) {
    if (child.type === 'text' && typeof child.value === 'string') {
      children.push(...textNodes(child.value, withTokens));
    } else {
      transform(child, withTokens && child.type !== 'link' && child.type !== 'linkReference');
      children.push(child);
    }
  }
  parent.children = children;
}

/** The remark plugin. */
export function remarkBodyTokens() {
  return (tree: unknown) => {
    transform(tree as MdNode, true);
  };
}
