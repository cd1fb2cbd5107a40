// Text with its emoji drawn as images from the served set; emoji without an image stay text.
import { memo } from 'react';
import { cn, rem } from '../cn';
import { emojiImageUrl, splitEmoji } from './emoji';

/** One emoji image; `alt` keeps the characters, so copying the text keeps the emoji. */
export function EmojiImage({
  emoji,
  imageKey,
  size,
  className,
}: {
  emoji: string;
  imageKey: string;
  /** In px at the default zoom; without one the surrounding CSS sizes the image (message bodies). */
  size?: number;
  className?: string;
}) {
  // As few attributes as will do: a channel of messages draws hundreds of these at once.
  return (
    <img
      src={emojiImageUrl(imageKey)}
      alt={emoji}
      loading="lazy"
      className={cn('emoji inline-block align-[-0.2em]', className)}
      style={size ? { width: rem(size), height: rem(size) } : undefined}
    />
  );
}

function EmojiTextView({ text, size, className }: { text: string; size?: number; className?: string }) {
  const parts = splitEmoji(text);
  if (parts.length === 1 && typeof parts[0] === 'string') return <>{text}</>;
  return (
    <>
      {parts.map((part, index) =>
        typeof part === 'string' ? (
          part
        ) : (
          <EmojiImage key={index} emoji={part.emoji} imageKey={part.key} size={size} className={className} />
        ),
      )}
    </>
  );
}

export const EmojiText = memo(EmojiTextView);
