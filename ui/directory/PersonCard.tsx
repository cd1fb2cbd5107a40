import { memo } from 'react';
import type { OrgMember } from '../../core/records';
import { Spinner } from '../../kit/components/Spinner';
import { Tooltip } from '../../kit/components/Tooltip';
import { cn, rem } from '../../kit/cn';
import { avatarGradient, initials } from '../../kit/pieces/avatarStyle';
import { picturePath } from '../../kit/pieces/picture';
import { PresenceDot } from '../../kit/pieces/PresenceDot';
import { personLabel } from './directoryRules';

/** A member of the directory: picture, name with presence, and the role (or "That's you!"). */
export const PersonCard = memo(function PersonCard({
  member,
  mine,
  busy,
  onMessage,
}: {
  member: OrgMember;
  mine: boolean;
  busy: boolean;
  onMessage: (member: OrgMember) => void;
}) {
  const name = personLabel(member);
  const picture = picturePath(member.image);
  const inactive = mine || busy;
  return (
    <Tooltip content={mine ? "That's you" : `Message ${name}`}>
      <button
        type="button"
        aria-disabled={inactive || undefined}
        aria-label={mine ? undefined : `Message ${name}`}
        onClick={() => !inactive && onMessage(member)}
        className={cn(
          'group flex h-full w-full min-w-0 flex-col gap-1.5 overflow-hidden rounded-lg p-1.5 text-left transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring',
          mine ? 'cursor-default' : 'hover:bg-accent',
        )}
      >
        <span className="relative block aspect-square w-full shrink-0 overflow-hidden rounded-md">
          {picture ? (
            <img
              src={picture}
              alt=""
              className="h-full w-full object-cover"
              draggable={false}
              loading="lazy"
            />
          ) : (
            <span
              className="flex h-full w-full select-none items-center justify-center font-bold text-white"
              style={{ background: avatarGradient(name), fontSize: rem(20) }}
            >
              {initials(name)}
            </span>
          )}
          {busy ? (
            <span className="absolute inset-0 flex items-center justify-center bg-black/40 text-white">
              <Spinner size={20} label="Opening conversation" />
            </span>
          ) : null}
        </span>
        <span className="flex h-5 min-w-0 items-center gap-1.5 px-0.5">
          <span className="min-w-0 truncate text-sm font-medium leading-5">{name}</span>
          <PresenceDot userId={member.user_id} size={6} className="shrink-0" />
        </span>
        <span className="block h-4 truncate px-0.5 text-xs leading-4 text-muted-foreground">
          {mine ? "That's you!" : member.role_name}
        </span>
      </button>
    </Tooltip>
  );
});
