// The reactions of a message as pills with their counts and who reacted. With the message actions a
// pill toggles the user's reaction, and an "Add reaction" button follows the pills.
import type { ReactNode } from 'react';
import type { ChannelMember, Reaction } from '../../core/records';
import { hasReacted } from '../../core/reactions';
import { Tooltip } from '../../kit/components/Tooltip';
import { cn } from '../../kit/cn';
import { EmojiText } from '../../kit/emoji/EmojiText';

/** "You, Ada Lovelace reacted with 👀"; ids without a known name are left out; null when none is known. */
export function reactionTooltip(
  reaction: Pick<Reaction, 'emoji' | 'user_ids'>,
  myId: string | null | undefined,
  members: readonly ChannelMember[] | undefined,
): string | null {
  const names: string[] = [];
  for (const id of reaction.user_ids ?? []) {
    if (myId && id === myId) names.push('You');
    else {
      const name = members?.find((m) => m.user_id === id)?.full_name?.trim();
      if (name) names.push(name);
    }
  }
  return names.length > 0 ? `${names.join(', ')} reacted with ${reaction.emoji}` : null;
}

export function MessageReactions({
  reactions,
  myId,
  members,
  onToggle,
  addReaction,
}: {
  reactions: readonly Reaction[];
  myId: string | null | undefined;
  members?: readonly ChannelMember[];
  /** Toggles the user's reaction with that emoji; pills are buttons when given. */
  onToggle?: (emoji: string) => void;
  /** The "Add reaction" control after the pills. */
  addReaction?: ReactNode;
}) {
  if (reactions.length === 0) return null;
  return (
    <div className="mt-1 flex flex-wrap items-center gap-1" data-reactions>
      {reactions.map((reaction) => {
        const mine = !!myId && hasReacted(reaction, myId);
        const tooltip = reactionTooltip(reaction, myId, members);
        const Pill = onToggle ? 'button' : 'span';
        const pill = (
          <Pill
            {...(onToggle ? { type: 'button' as const, onClick: () => onToggle(reaction.emoji) } : {})}
            data-reaction={reaction.emoji}
            data-mine={mine || undefined}
            aria-pressed={onToggle ? mine : undefined}
            className={cn(
              'inline-flex h-6 items-center gap-1 rounded-full border px-2 text-xs',
              mine ? 'border-primary bg-primary-soft text-link' : 'bg-muted text-foreground',
              onToggle && (mine ? 'hover:opacity-90' : 'hover:bg-accent'),
            )}
          >
            <span className="text-[1.125rem] leading-none">
              <EmojiText text={reaction.emoji} className="h-[1.125rem] w-[1.125rem]" />
            </span>
            <span className="font-medium tabular-nums">{reaction.count}</span>
          </Pill>
        );
        return tooltip ? (
          <Tooltip key={reaction.emoji} content={tooltip} side="top">
            {pill}
          </Tooltip>
        ) : (
          <span key={reaction.emoji}>{pill}</span>
        );
      })}
      {addReaction}
    </div>
  );
}
