import { cn, rem } from '../cn';
import { avatarGradient, badgeLetters } from './avatarStyle';
import { picturePath } from './picture';

export type OrgBadgeSize = 'xs' | 'sm' | 'md' | 'lg';

const SIZES: Record<OrgBadgeSize, { side: number; radius: number; text: number }> = {
  xs: { side: 16, radius: 4, text: 9 },
  sm: { side: 24, radius: 6, text: 10 },
  md: { side: 32, radius: 8, text: 12 },
  lg: { side: 44, radius: 12, text: 14 },
};

/** An organisation as a rounded square: its picture, or two letters of its label on the name's gradient. */
export function OrgBadge({
  name,
  label,
  image,
  size = 'md',
  className,
}: {
  name: string;
  label: string;
  image?: string | null;
  size?: OrgBadgeSize;
  className?: string;
}) {
  const { side, radius, text } = SIZES[size];
  const src = picturePath(image);
  const style = { width: rem(side), height: rem(side), borderRadius: rem(radius) };
  if (src)
    return <img src={src} alt={label} className={cn('shrink-0 object-cover', className)} style={style} />;
  return (
    <span
      role="img"
      aria-label={label}
      className={cn(
        'inline-flex shrink-0 select-none items-center justify-center font-bold leading-none text-white',
        className,
      )}
      style={{ ...style, background: avatarGradient(name || label), fontSize: rem(text) }}
    >
      {badgeLetters(label)}
    </span>
  );
}
