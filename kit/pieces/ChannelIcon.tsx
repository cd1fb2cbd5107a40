import type { Channel } from '../../core/records';
import { cn, rem } from '../cn';
import { picturePath } from './picture';

/** A channel's picture, else its emoji, else a "#". */
export function ChannelIcon({
  channel,
  size = 16,
  className,
}: {
  channel: Pick<Channel, 'icon_image' | 'icon_emoji'>;
  size?: number;
  className?: string;
}) {
  const src = picturePath(channel.icon_image);
  if (src) {
    return (
      <img
        src={src}
        alt=""
        className={cn('shrink-0 rounded-[0.1875rem] object-cover', className)}
        style={{ width: rem(size), height: rem(size) }}
      />
    );
  }
  if (channel.icon_emoji) {
    // Drawn as text until the bundled emoji image set is available.
    return (
      <span
        aria-hidden
        className={cn('inline-flex shrink-0 items-center justify-center leading-none', className)}
        style={{ width: rem(size), height: rem(size), fontSize: rem(size * 0.9) }}
      >
        {channel.icon_emoji}
      </span>
    );
  }
  return (
    <span
      aria-hidden
      className={cn(
        'inline-flex shrink-0 items-center justify-center font-medium leading-none text-muted-foreground',
        className,
      )}
      style={{ width: rem(size), height: rem(size), fontSize: rem(size) }}
    >
      #
    </span>
  );
}
