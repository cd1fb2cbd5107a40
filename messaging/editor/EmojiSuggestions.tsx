// The emoji offered after ":" and two letters: at most 8, each drawn from the served images with its
// name, placed just above the caret. Keys and clicks as in the mention list.
import { createPortal } from 'react-dom';
import { cn } from '../../kit/cn';
import { emojiImageKey } from '../../kit/emoji/emoji';
import { EmojiImage } from '../../kit/emoji/EmojiText';
import type { EmojiItem } from './emojiSuggestion';
import type { SuggestionView } from './mentionSuggestion';

export function EmojiSuggestions({
  view,
  highlighted,
}: {
  view: SuggestionView<EmojiItem>;
  highlighted: number;
}) {
  const style = view.rect
    ? { left: view.rect.left, bottom: window.innerHeight - view.rect.top + 4 }
    : { left: 0, bottom: 0 };
  return createPortal(
    <div
      role="listbox"
      aria-label="Emoji"
      data-emoji-suggestions
      className="fixed z-50 w-64 overflow-hidden rounded-md border bg-popover p-1 text-sm text-foreground shadow-lg"
      style={style}
      // Keep the caret in the text while the pointer is on the list.
      onMouseDown={(event) => event.preventDefault()}
    >
      {view.candidates.map((item, index) => {
        const key = emojiImageKey(item.emoji);
        return (
          <button
            key={item.id}
            type="button"
            role="option"
            aria-selected={index === highlighted}
            onClick={() => view.choose(item)}
            className={cn(
              'flex w-full items-center gap-2 rounded px-2 py-1.5 text-left',
              index === highlighted ? 'bg-accent' : 'hover:bg-muted',
            )}
          >
            {key ? <EmojiImage emoji={item.emoji} imageKey={key} size={18} /> : <span>{item.emoji}</span>}
            <span className="truncate">:{item.name}:</span>
          </button>
        );
      })}
    </div>,
    document.body,
  );
}
