// Reaction changes made on the client. Invariants: `count` equals the length of `user_ids`, and a
// reaction whose count falls to 0 leaves the message. Whether the user has reacted is read from
// `user_ids`, never from `reacted_by_me` (the latter is only the service's view at send time).

import type { Message, Reaction } from './records';

export type ReactionChange = 'add' | 'remove';

export function hasReacted(reaction: Pick<Reaction, 'user_ids'>, userId: string): boolean {
  return Array.isArray(reaction.user_ids) && reaction.user_ids.includes(userId);
}

/** The change a click on an emoji makes: remove when the user is among its reactors, else add. */
export function reactionToggle(
  message: Pick<Message, 'reactions'>,
  emoji: string,
  userId: string,
): ReactionChange {
  const reaction = (message.reactions ?? []).find((r) => r.emoji === emoji);
  return reaction && hasReacted(reaction, userId) ? 'remove' : 'add';
}

/**
 * Applies one user's reaction change to the message, in place (use it on an Immer draft or a copy),
 * touching only the fields that change so an undo restores just those. Returns the message.
 */
export function applyReactionChange<M extends Pick<Message, 'reactions'>>(
  message: M,
  emoji: string,
  userId: string,
  change: ReactionChange,
): M {
  if (!Array.isArray(message.reactions)) message.reactions = [];
  const index = message.reactions.findIndex((r) => r.emoji === emoji);
  const reaction = index >= 0 ? message.reactions[index] : undefined;

  if (change === 'add') {
    if (!reaction) {
      message.reactions.push({ emoji, count: 1, reacted_by_me: true, user_ids: [userId] });
    } else if (!hasReacted(reaction, userId)) {
      if (!Array.isArray(reaction.user_ids)) reaction.user_ids = [];
      reaction.user_ids.push(userId);
      reaction.count = reaction.user_ids.length;
      reaction.reacted_by_me = true;
    }
    return message;
  }

  if (reaction) {
    const remaining = (reaction.user_ids ?? []).filter((id) => id !== userId);
    if (remaining.length === 0) {
      message.reactions.splice(index, 1);
    } else {
      if (remaining.length !== (reaction.user_ids ?? []).length) reaction.user_ids = remaining;
      reaction.count = remaining.length;
      reaction.reacted_by_me = false;
    }
  }
  return message;
}
