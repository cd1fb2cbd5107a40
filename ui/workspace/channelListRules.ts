// The rules behind the sidebar, the channel header and the chat landing.
import type { Channel, ChannelMember, User } from '../../core/records';
import { compareChannelsByActivity } from '../../core/messageOrder';

export interface SidebarSections {
  starred: Channel[];
  channels: Channel[];
  directMessages: Channel[];
}

export function isConversation(channel: Pick<Channel, 'type'>): boolean {
  return channel.type === 'dm' || channel.type === 'group_dm';
}

/**
 * Splits the channel list into the sidebar's sections, keeping the list's order. Starred rows are
 * listed twice (under Starred and in their own section); archived rows only when starred.
 */
export function sidebarSections(list: Channel[]): SidebarSections {
  return {
    starred: list.filter((channel) => channel.is_starred),
    channels: list.filter((channel) => !isConversation(channel) && !channel.is_archived),
    directMessages: list.filter((channel) => isConversation(channel) && !channel.is_archived),
  };
}

/** A count as a badge shows it: "99+" above 99; none at zero. */
export function countBadgeText(count: number): string | null {
  if (!(count > 0)) return null;
  return count > 99 ? '99+' : String(count);
}

/** The unread badge's text: "@" for a mention, the count, "99+" above 99; none when read. */
export function unreadBadgeText(
  channel: Pick<Channel, 'unread_count' | 'has_unread_mention'>,
): string | null {
  if (!(channel.unread_count > 0)) return null;
  return channel.has_unread_mention ? '@' : countBadgeText(channel.unread_count);
}

function firstWord(text: string | null | undefined): string {
  return (text ?? '').trim().split(/\s+/)[0] ?? '';
}

/** Everyone in the conversation but the signed-in user. */
export function otherMembers(members: ChannelMember[], userId: string | undefined): ChannelMember[] {
  return members.filter((member) => member.user_id !== userId);
}

/** A conversation's label when its members are not known (still loading, or offline and never cached). */
export const UNKNOWN_CONVERSATION_LABEL = 'Direct message';

/**
 * Who a conversation is with, as its label and avatar need it: the others, or only the user
 * (a conversation with oneself); none while the member list is unknown.
 */
export function conversationPeople(
  members: ChannelMember[] | undefined,
  userId: string | undefined,
): { others: ChannelMember[]; onlyMe: boolean } | null {
  if (!members || members.length === 0) return null;
  const others = otherMembers(members, userId);
  return { others, onlyMe: others.length === 0 };
}

/** The sidebar's label of a conversation: the others' first names, or the user's own with " (you)". */
export function conversationRowLabel(
  members: ChannelMember[] | undefined,
  user: Pick<User, 'id' | 'full_name'> | null,
): string {
  const people = conversationPeople(members, user?.id);
  if (!people) return UNKNOWN_CONVERSATION_LABEL;
  if (people.onlyMe) return `${firstWord(user?.full_name) || 'You'} (you)`;
  return people.others.map((member) => firstWord(member.full_name) || member.email).join(', ');
}

/** The channel header's label of a conversation: full names, or the user's own with " (you)". */
export function conversationHeaderLabel(
  members: ChannelMember[] | undefined,
  user: Pick<User, 'id' | 'full_name'> | null,
): string {
  const people = conversationPeople(members, user?.id);
  if (!people) return UNKNOWN_CONVERSATION_LABEL;
  if (people.onlyMe) return `${user?.full_name?.trim() || 'You'} (you)`;
  return people.others.map((member) => member.full_name?.trim() || member.email).join(', ');
}

/** The channel the chat landing opens: the newest by last message, else by creation, of every kind. */
export function newestChannel(list: Channel[]): Channel | undefined {
  return [...list].sort(compareChannelsByActivity)[0];
}

/** The app badge's total: unread counts of the channels that are not muted. */
export function unreadTotal(list: Channel[] | undefined): number {
  return (list ?? []).reduce(
    (sum, channel) => (channel.is_muted ? sum : sum + (channel.unread_count || 0)),
    0,
  );
}
