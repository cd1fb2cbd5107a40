// The drafts and sent view's rules: row titles and the grouping of sent messages by day.
import { DIRECT_MESSAGE_LABEL, isDirectMessage } from '../../core/displayNames';
import type { ChannelMember, ChannelType, MessageHit } from '../../core/records';
import { plainPreview, sameDay } from '../views/viewRules';
import { otherMembers } from '../workspace/channelListRules';

function firstName(member: Pick<ChannelMember, 'full_name' | 'email'>): string {
  return member.full_name?.trim().split(/\s+/)[0] || member.email;
}

/**
 * A conversation: the other members' first names, or "Direct message" with nobody else; a channel:
 * "#" and its name, or "Channel" when the name isn't known. Thread rows read "Thread in …".
 */
export function rowTitle({
  type,
  name,
  members,
  myId,
  inThread,
}: {
  type: ChannelType | string | undefined;
  name: string | null | undefined;
  members: readonly ChannelMember[];
  myId: string | null;
  inThread: boolean;
}): string {
  let label: string;
  if (type && isDirectMessage({ type: type as ChannelType })) {
    const names = otherMembers([...members], myId ?? undefined).map(firstName);
    label = names.length > 0 ? names.join(', ') : DIRECT_MESSAGE_LABEL;
  } else {
    label = name ? `#${name}` : 'Channel';
  }
  return inThread ? `Thread in ${label}` : label;
}

/** The body as plain text, else the first attachment's file name, else nothing. */
export function sentPreview(hit: MessageHit): string {
  return plainPreview(hit.message.body) || hit.message.attachments?.[0]?.filename || '';
}

export interface SentGroup {
  /** The created_at of the group's first row; the heading is drawn from it. */
  day: string;
  hits: MessageHit[];
}

/** Walking the rows in order: a row joins the last group when it is on that group's first row's day. */
export function groupByDay(hits: readonly MessageHit[]): SentGroup[] {
  const groups: SentGroup[] = [];
  for (const hit of hits) {
    const last = groups[groups.length - 1];
    if (last && sameDay(last.day, hit.message.created_at)) last.hits.push(hit);
    else groups.push({ day: hit.message.created_at, hits: [hit] });
  }
  return groups;
}
