// The list of people offered after "@": at most 8, each with a small avatar and the label, placed just
// above the caret. Arrow keys move the highlight (wrapping), Enter or Tab choose, a click chooses.
import { useCallback, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { cn } from '../../kit/cn';
import { Avatar } from '../../kit/pieces/Avatar';
import type { SuggestionSink, SuggestionView } from './mentionSuggestion';

const candidateIds = (view: SuggestionView | null) => view?.candidates.map((item) => item.id).join(',') ?? '';

/** The open list and the highlighted entry, with the sink the suggestion plugin reports to. */
export function useMentionList() {
  const [view, setView] = useState<SuggestionView | null>(null);
  const [highlighted, setHighlighted] = useState(0);
  // The plugin's key handler runs outside React's render: it reads the latest values from here,
  // kept in step with the state by every change below.
  const current = useRef<{ view: SuggestionView | null; highlighted: number }>({
    view: null,
    highlighted: 0,
  });

  const show = useCallback((next: SuggestionView) => {
    // The highlight returns to the first entry whenever the candidates change.
    if (candidateIds(next) !== candidateIds(current.current.view)) {
      current.current.highlighted = 0;
      setHighlighted(0);
    }
    current.current.view = next;
    setView(next);
  }, []);

  const sink = useMemo<SuggestionSink>(
    () => ({
      show,
      hide: () => {
        current.current.view = null;
        setView(null);
      },
      keyDown: (event) => {
        const open = current.current.view;
        if (!open) return false;
        const count = open.candidates.length;
        const move = (step: number) => {
          const next = count === 0 ? 0 : (current.current.highlighted + step + count) % count;
          current.current.highlighted = next;
          setHighlighted(next);
        };
        if (event.key === 'ArrowDown') move(1);
        else if (event.key === 'ArrowUp') move(-1);
        else if (event.key === 'Enter' || event.key === 'Tab') {
          const item = open.candidates[current.current.highlighted];
          if (item) open.choose(item);
        } else return false;
        return true;
      },
    }),
    [show],
  );

  return { view, highlighted, sink };
}

export function MentionSuggestions({ view, highlighted }: { view: SuggestionView; highlighted: number }) {
  const style = view.rect
    ? { left: view.rect.left, bottom: window.innerHeight - view.rect.top + 4 }
    : { left: 0, bottom: 0 };
  return createPortal(
    <div
      role="listbox"
      aria-label="Mention someone"
      data-mention-suggestions
      className="fixed z-50 w-64 overflow-hidden rounded-md border bg-popover p-1 text-sm text-foreground shadow-lg"
      style={style}
      // Keep the caret in the text while the pointer is on the list.
      onMouseDown={(event) => event.preventDefault()}
    >
      {view.candidates.length === 0 ? (
        <div className="px-2 py-1.5 text-muted-foreground">No matching members</div>
      ) : (
        view.candidates.map((item, index) => (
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
            <Avatar name={item.label} image={item.image} userId={item.id} size="xs" decorative />
            <span className="truncate">{item.label}</span>
          </button>
        ))
      )}
    </div>,
    document.body,
  );
}
