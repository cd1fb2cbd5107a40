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
  /** In px at the default zoom. */
  size: number;
  className?: string;
}) {
  return (
    <img
      src={emojiImageUrl(imageKey)}
      alt={emoji}
      draggable={false}
      loading="lazy"
      decoding="async"
      data-emoji={imageKey}
      className={cn('emoji inline-block align-[-0.2em]', className)}
      style={{ width: rem(size), height: rem(size) }}
    />
  );
}

function EmojiTextView({ text, size, className }: { text: string; size: number; className?: string }) {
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
