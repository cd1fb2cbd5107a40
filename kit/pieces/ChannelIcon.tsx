import type { Channel } from '../../core/records';
import { cn, rem } from '../cn';
import { EmojiText } from '../emoji/EmojiText';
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
    return (
      <span
        aria-hidden
        className={cn('inline-flex shrink-0 items-center justify-center leading-none', className)}
        style={{ width: rem(size), height: rem(size), fontSize: rem(size * 0.9) }}
      >
        <EmojiText text={channel.icon_emoji} size={size} />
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
