// The "Add reaction" button and its picker: a popover of common emoji, searched by name. Picking
// closes it and hands the emoji to the caller. The shared emoji picker with the full set replaces
// the grid when it lands; the props stay the same.
import { SmilePlus } from 'lucide-react';
import { useMemo, useState } from 'react';
import { Popover, PopoverContent, PopoverTrigger } from '../kit/components/Popover';
import { Tooltip } from '../kit/components/Tooltip';

export const COMMON_REACTIONS: readonly (readonly [emoji: string, name: string])[] = [
  ['👍', 'thumbs up'],
  ['👎', 'thumbs down'],
  ['❤️', 'heart'],
  ['😂', 'joy laughing'],
  ['😄', 'smile'],
  ['😊', 'blush'],
  ['😍', 'heart eyes'],
  ['🤔', 'thinking'],
  ['😮', 'surprised wow'],
  ['😢', 'cry sad'],
  ['😅', 'sweat smile'],
  ['🙏', 'pray thanks'],
  ['👏', 'clap'],
  ['🙌', 'raised hands'],
  ['💪', 'muscle strong'],
  ['👋', 'wave hello'],
  ['👀', 'eyes looking'],
  ['✅', 'check done'],
  ['❌', 'cross no'],
  ['⚠️', 'warning'],
  ['🎉', 'tada party'],
  ['🚀', 'rocket ship'],
  ['🔥', 'fire'],
  ['💯', 'hundred'],
  ['⭐', 'star'],
  ['✨', 'sparkles'],
  ['💡', 'idea bulb'],
  ['🐛', 'bug'],
  ['☕', 'coffee'],
  ['🍕', 'pizza'],
  ['👌', 'ok'],
  ['🤝', 'handshake'],
];

export function ReactionPicker({
  onPick,
  onOpenChange,
  className,
}: {
  onPick: (emoji: string) => void;
  /** Told when the picker opens and closes (the toolbar stays while it is open). */
  onOpenChange?: (open: boolean) => void;
  className?: string;
}) {
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState('');
  const shown = useMemo(() => {
    const words = filter.trim().toLowerCase();
    // A name matches when one of its words begins with the search.
    return words
      ? COMMON_REACTIONS.filter(([, name]) => name.split(' ').some((word) => word.startsWith(words)))
      : COMMON_REACTIONS;
  }, [filter]);
  const change = (next: boolean) => {
    setOpen(next);
    if (!next) setFilter('');
    onOpenChange?.(next);
  };

  return (
    <Popover open={open} onOpenChange={change}>
      <Tooltip content="Add reaction" side="top">
        <PopoverTrigger asChild>
          <button type="button" aria-label="Add reaction" className={className}>
            <SmilePlus className="h-4 w-4" />
          </button>
        </PopoverTrigger>
      </Tooltip>
      <PopoverContent side="top" align="end" className="w-64 p-2" data-reaction-picker>
        <input
          type="search"
          aria-label="Search emoji"
          placeholder="Search emoji…"
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
          className="mb-2 h-8 w-full rounded-md border bg-background px-2 text-sm outline-none focus-visible:ring-1 focus-visible:ring-ring"
        />
        <div role="listbox" aria-label="Emoji" className="grid grid-cols-8 gap-0.5">
          {shown.map(([emoji, name]) => (
            <button
              key={emoji}
              type="button"
              role="option"
              aria-selected={false}
              aria-label={emoji}
              title={name}
              onClick={() => {
                change(false);
                onPick(emoji);
              }}
              className="flex h-7 w-7 items-center justify-center rounded text-lg leading-none hover:bg-accent"
            >
              {emoji}
            </button>
          ))}
        </div>
        {shown.length === 0 ? (
          <p className="px-1 py-2 text-center text-xs text-muted-foreground">No emoji found</p>
        ) : null}
      </PopoverContent>
    </Popover>
  );
}
