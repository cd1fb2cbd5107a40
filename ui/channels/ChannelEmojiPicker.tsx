import { useState, type ReactElement } from 'react';
import { Popover, PopoverContent, PopoverTrigger } from '../../kit/components/Popover';

// A first set of channel emoji until the composer's picker (with search and every category) lands.
const EMOJI = [
  '💬',
  '📣',
  '🚀',
  '🎯',
  '🛠️',
  '🐛',
  '📦',
  '🧪',
  '📈',
  '💡',
  '🎨',
  '🔒',
  '📚',
  '🗓️',
  '☕',
  '🎉',
  '🌍',
  '🤝',
  '⚙️',
  '🔥',
  '✅',
  '🧭',
  '🏗️',
  '📝',
];

/** Opens the emoji picker from `trigger`; picking hands the emoji over and closes the picker. */
export function ChannelEmojiPicker({
  trigger,
  onPick,
}: {
  trigger: ReactElement;
  onPick: (emoji: string) => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>{trigger}</PopoverTrigger>
      <PopoverContent align="start" className="grid w-64 grid-cols-8 gap-1 p-2" aria-label="Emoji">
        {EMOJI.map((emoji) => (
          <button
            key={emoji}
            type="button"
            aria-label={emoji}
            className="flex h-7 w-7 items-center justify-center rounded text-lg hover:bg-accent"
            onClick={() => {
              onPick(emoji);
              setOpen(false);
            }}
          >
            {emoji}
          </button>
        ))}
      </PopoverContent>
    </Popover>
  );
}
