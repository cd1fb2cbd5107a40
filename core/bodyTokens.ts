// The two tokens of stored message text: the mention "@{<user id>}" and the slate card
// "[code-session:<session id>]". Both ids are canonical lower-case UUIDs; anything else is plain text.

const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}';

/** Source of the mention token pattern; the id is capture group 1. */
export const MENTION_TOKEN_SOURCE = `@\\{(${UUID})\\}`;
/** Source of the slate token pattern; the id is capture group 1. */
export const SLATE_TOKEN_SOURCE = `\\[code-session:(${UUID})\\]`;

/** A fresh global pattern each call, so callers never share `lastIndex`. */
export function mentionPattern(): RegExp {
  return new RegExp(MENTION_TOKEN_SOURCE, 'g');
}

export function slatePattern(): RegExp {
  return new RegExp(SLATE_TOKEN_SOURCE, 'g');
}

const UUID_ONLY = new RegExp(`^${UUID}$`);

export function isCanonicalUuid(value: string): boolean {
  return UUID_ONLY.test(value);
}

export function mentionToken(userId: string): string {
  return `@{${userId}}`;
}

export function slateToken(sessionId: string): string {
  return `[code-session:${sessionId}]`;
}

/** Whether a body mentions the given user: it holds the exact text "@{" + id + "}". */
export function mentionsUser(body: string, userId: string | null | undefined): boolean {
  return !!userId && body.includes(mentionToken(userId));
}

function idsOf(body: string, pattern: RegExp): string[] {
  const ids: string[] = [];
  for (const match of body.matchAll(pattern)) {
    if (!ids.includes(match[1])) ids.push(match[1]);
  }
  return ids;
}

/** Mentioned user ids, in order of first appearance, without repeats. */
export function mentionedUserIds(body: string): string[] {
  return idsOf(body, mentionPattern());
}

/** Slate ids referenced by cards, in order of first appearance, without repeats. */
export function slateSessionIds(body: string): string[] {
  return idsOf(body, slatePattern());
}
