// The people the editor offers after "@", and which of them match what was typed.
import { personName } from '../../core/displayNames';
import type { ChannelMember } from '../../core/records';

export interface MentionItem {
  id: string;
  /** `full_name`, else `email`, else "Unknown". */
  label: string;
  email: string;
  image: string | null;
}

export const MENTION_SUGGESTIONS_SHOWN = 8;

/** Mention items from channel members, leaving out `excludeUserId` (the composer leaves out the user). */
export function mentionItemsFrom(
  members: readonly ChannelMember[] | undefined,
  excludeUserId?: string | null,
): MentionItem[] {
  return (members ?? [])
    .filter((member) => member.user_id !== excludeUserId)
    .map((member) => ({
      id: member.user_id,
      label: personName(member),
      email: member.email ?? '',
      image: member.image ?? null,
    }));
}

/** The first 8 items whose label or e-mail contains the trimmed query, ignoring case; all of them for none. */
export function mentionCandidates(items: readonly MentionItem[], query: string): MentionItem[] {
  const needle = query.trim().toLowerCase();
  const matching = needle
    ? items.filter(
        (item) => item.label.toLowerCase().includes(needle) || item.email.toLowerCase().includes(needle),
      )
    : items;
  return matching.slice(0, MENTION_SUGGESTIONS_SHOWN);
}
