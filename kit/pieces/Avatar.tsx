import { useState } from 'react';
import { cn, rem } from '../cn';
import { avatarGradient, initials } from './avatarStyle';
import { picturePath } from './picture';
import { PresenceDot } from './PresenceDot';

export type AvatarSize = 'xs' | 'sm' | 'md' | 'lg';

export const AVATAR_SIZES: Record<AvatarSize, { diameter: number; text: number; dot: number }> = {
  xs: { diameter: 20, text: 9, dot: 6 },
  sm: { diameter: 24, text: 10, dot: 8 },
  md: { diameter: 32, text: 12, dot: 10 },
  lg: { diameter: 40, text: 14, dot: 12 },
};

export interface AvatarProps {
  name: string;
  image?: string | null;
  userId?: string | null;
  size?: AvatarSize;
  showPresence?: boolean;
  className?: string;
  /** The picture is hidden from assistive technology where the name is written right beside it
   *  (the presence dot still speaks). */
  decorative?: boolean;
}

export function Avatar({
  name,
  image,
  userId,
  size = 'md',
  showPresence = false,
  className,
  decorative = false,
}: AvatarProps) {
  const { diameter, text, dot } = AVATAR_SIZES[size];
  const src = picturePath(image);
  const [failed, setFailed] = useState<string | null>(null);
  const showPicture = src !== undefined && failed !== src;
  return (
    <span
      className={cn('relative inline-flex shrink-0', className)}
      style={{ width: rem(diameter), height: rem(diameter) }}
      data-avatar={name}
    >
      {showPicture ? (
        <img
          src={src}
          alt={decorative ? '' : name}
          className="h-full w-full rounded-full object-cover"
          onError={() => setFailed(src)}
          draggable={false}
        />
      ) : (
        <span
          {...(decorative ? { 'aria-hidden': true } : { 'aria-label': name, role: 'img' })}
          className="flex h-full w-full select-none items-center justify-center rounded-full font-bold leading-none text-white"
          style={{ background: avatarGradient(name), fontSize: rem(text) }}
        >
          {initials(name)}
        </span>
      )}
      {showPresence && userId ? (
        <PresenceDot userId={userId} size={dot} className="absolute bottom-0 right-0" />
      ) : null}
    </span>
  );
}
