// Fallback names shown for people, organisations, channels and slates.

import type { Channel, CodeSession, Message, Organization } from './records';

interface Person {
  full_name?: string | null;
  email?: string | null;
}

function text(value: string | null | undefined): string {
  return typeof value === 'string' ? value.trim() : '';
}

/** The label of a person in lists: `full_name`, else `email`, else "Unknown". */
export function personName(person: Person | null | undefined, unknown = 'Unknown'): string {
  return text(person?.full_name) || text(person?.email) || unknown;
}

/** The name avatar initials are drawn from: as `personName`, with "?" for nobody. */
export function personInitialsName(person: Person | null | undefined): string {
  return personName(person, '?');
}

/** A message's author label: `author_name`, else "Unknown". */
export function authorName(message: Pick<Message, 'author_name'>): string {
  return text(message.author_name) || 'Unknown';
}

/** The name a message author's initials are drawn from: `author_name`, else "?". */
export function authorInitialsName(message: Pick<Message, 'author_name'>): string {
  return text(message.author_name) || '?';
}

/** Marks the signed-in user's own entry in a list. */
export function ownEntryLabel(name: string): string {
  return `${name} (you)`;
}

/** Avatar initials: the first letters of the first two words, upper case ("?" stays "?"). */
export function initialsOf(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  const letters = words.slice(0, 2).map((word) => Array.from(word)[0] ?? '');
  return letters.join('').toUpperCase();
}

export function organizationName(org: Pick<Organization, 'name'> | null | undefined): string {
  return text(org?.name) || 'Workspace';
}

export function isDirectMessage(channel: Pick<Channel, 'type'>): boolean {
  return channel.type === 'dm' || channel.type === 'group_dm';
}

/** The label of a direct-message conversation when no member name is known. */
export const DIRECT_MESSAGE_LABEL = 'Direct message';

export function slateCardTitle(session: Pick<CodeSession, 'title'>): string {
  return text(session.title) || 'Untitled';
}

export function slateHeaderTitle(session: Pick<CodeSession, 'title'> | null | undefined): string {
  return text(session?.title) || 'Slate';
}
