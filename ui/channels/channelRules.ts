// The rules behind the channel dialogs and the header's options menu.
import { format } from 'date-fns';
import type { Channel, ChannelMember, OrgMember } from '../../core/records';
import { isConversation } from '../workspace/channelListRules';

/** A lower-case letter first, then lower-case letters, digits and hyphens. */
export const CHANNEL_NAME_RULE = /^[a-z][a-z0-9-]*$/;

/** What the name field holds after each change: lower case, white space as "-", nothing else. */
export function normalizeChannelName(text: string): string {
  return text
    .toLowerCase()
    .replace(/\s+/g, '-')
    .replace(/[^a-z0-9-]/g, '');
}

export function isValidChannelName(name: string): boolean {
  return CHANNEL_NAME_RULE.test(name);
}

export interface NewChannelForm {
  name: string;
  topic: string;
  isPrivate: boolean;
  memberIds: readonly string[];
  iconEmoji: string | null;
}

/** The fields `createChannel` is sent: members only for a private channel, optional ones left out. */
export function createChannelFields(form: NewChannelForm) {
  const topic = form.topic.trim();
  return {
    name: form.name.trim(),
    type: form.isPrivate ? 'private' : 'public',
    member_ids: form.isPrivate ? [...form.memberIds] : [],
    ...(topic ? { topic } : {}),
    ...(form.iconEmoji ? { icon_emoji: form.iconEmoji } : {}),
  };
}

export const isManagerRole = (role: string | null | undefined): boolean =>
  role === 'owner' || role === 'admin';

/** Whether the user's own entry in the channel's member list makes them a channel manager. */
export function isChannelManager(members: readonly ChannelMember[], myId: string | null): boolean {
  return isManagerRole(members.find((member) => member.user_id === myId)?.role);
}

/** "member" → "Member". */
export function roleLabel(role: string): string {
  return role.charAt(0).toUpperCase() + role.slice(1);
}

export function memberName(member: Pick<ChannelMember, 'full_name' | 'email'>): string {
  return member.full_name?.trim() || member.email || '';
}

/** Members whose full name or e-mail contains the trimmed, lower-cased query. */
export function filterMembers<T extends Pick<ChannelMember, 'full_name' | 'email'>>(
  members: readonly T[],
  query: string,
): T[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [...members];
  return members.filter(
    (member) =>
      (member.full_name ?? '').toLowerCase().includes(needle) ||
      (member.email ?? '').toLowerCase().includes(needle),
  );
}

/** Organisation members who are not in the channel yet. */
export function addableMembers(orgMembers: readonly OrgMember[], members: readonly ChannelMember[]) {
  const inChannel = new Set(members.map((member) => member.user_id));
  return orgMembers.filter((member) => !inChannel.has(member.user_id));
}

/** The creation date as month name, day and year: March 5, 2025. */
export function createdDate(iso: string | null | undefined): string {
  const date = iso ? new Date(iso) : null;
  return date && !Number.isNaN(date.getTime()) ? format(date, 'MMMM d, yyyy') : '';
}

type Named = Pick<Channel, 'name'>;

export function leaveText(channel: Named): string {
  return channel.name
    ? `You'll no longer see messages in #${channel.name} unless you're re-added or rejoin.`
    : "You'll no longer see messages in this conversation.";
}

export function leftToast(channel: Named): string {
  return channel.name ? `You left #${channel.name}.` : 'You left the conversation.';
}

export function deleteText(channel: Named): string {
  const subject = channel.name ? `#${channel.name}` : 'This channel';
  return `${subject} and its message history will be permanently deleted for everyone. This can't be undone.`;
}

export function deletedToast(channel: Named): string {
  return channel.name ? `#${channel.name} deleted.` : 'Channel deleted.';
}

export type ChannelOption = 'edit' | 'mute' | 'unmute' | 'archive' | 'unarchive' | 'leave' | 'delete';

/** The entries of the header's "Channel options" menu, in order. */
export function channelOptions(
  channel: Pick<Channel, 'type' | 'is_archived'>,
  { muted, manager }: { muted: boolean; manager: boolean },
): ChannelOption[] {
  const conversation = isConversation(channel);
  const entries: ChannelOption[] = [];
  if (!conversation) entries.push('edit');
  entries.push(muted ? 'unmute' : 'mute');
  if (!conversation) entries.push(channel.is_archived ? 'unarchive' : 'archive');
  if (channel.type !== 'public') entries.push('leave');
  if (!conversation && manager) entries.push('delete');
  return entries;
}
