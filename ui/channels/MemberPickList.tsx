import { Check } from 'lucide-react';
import type { OrgMember } from '../../core/records';
import { moveFocusWithArrows } from '../../kit/arrowFocus';
import { cn } from '../../kit/cn';
import { Avatar } from '../../kit/pieces/Avatar';

export function orgMemberName(member: Pick<OrgMember, 'full_name' | 'email'>): string {
  return member.full_name?.trim() || member.email || '';
}

/** A scrolling list of organisation members; a click (or Space/Enter) toggles one in or out of the
 *  selection, the arrow keys move between them. */
export function MemberPickList({
  members,
  selected,
  onToggle,
  label,
  myId,
  showPresence = false,
  className,
}: {
  members: readonly OrgMember[];
  /** The list's accessible name. */
  label: string;
  selected: ReadonlySet<string>;
  onToggle: (userId: string) => void;
  /** Marks the signed-in user's row with " (you)". */
  myId?: string | null;
  showPresence?: boolean;
  className?: string;
}) {
  if (members.length === 0) {
    return (
      <p
        className={cn(
          'flex items-center justify-center rounded border text-sm text-muted-foreground',
          className,
        )}
      >
        No other members in this org yet.
      </p>
    );
  }
  return (
    <ul
      className={cn('overflow-y-auto rounded border p-1', className)}
      role="listbox"
      aria-multiselectable
      aria-label={label}
      onKeyDown={(event) => moveFocusWithArrows(event, '[role="option"]')}
    >
      {members.map((member) => {
        const name = orgMemberName(member);
        const isSelected = selected.has(member.user_id);
        return (
          <li key={member.user_id} role="none">
            <button
              type="button"
              role="option"
              aria-selected={isSelected}
              onClick={() => onToggle(member.user_id)}
              className={cn(
                'flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-accent',
                isSelected && 'bg-accent',
              )}
            >
              <Avatar
                name={name || '?'}
                image={member.image}
                userId={member.user_id}
                size="sm"
                showPresence={showPresence}
                decorative
              />
              <span className="min-w-0 flex-1 truncate">
                {name}
                {member.user_id === myId ? <span className="text-muted-foreground"> (you)</span> : null}
              </span>
              {isSelected ? <Check className="h-4 w-4 shrink-0 text-link" aria-hidden /> : null}
            </button>
          </li>
        );
      })}
    </ul>
  );
}
