// The emoji picker in a popover, shared by the composer, reactions and statuses. The picker and its
// data load on first use; picking closes the popover and hands the emoji's characters to the caller.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Popover, PopoverContent, PopoverTrigger } from '../components/Popover';
import { CenteredSpinner } from '../components/Spinner';
import { rem } from '../cn';
import { useThemeContext } from '../theme/ThemeProvider';
import { useLatest } from '../useLatest';

export const EMOJI_PICKER_WIDTH = 300;
export const EMOJI_PICKER_HEIGHT = 340;

const loadPicker = () => import('./emojiPickerElement');

/** Starts loading the picker ahead of its first opening (on hover, for example). */
export function preloadEmojiPicker(): void {
  void loadPicker().catch(() => undefined);
}

function PickerHost({ onPick }: { onPick: (emoji: string) => void }) {
  const host = useRef<HTMLDivElement>(null);
  const theme = useThemeContext()?.resolvedTheme ?? 'dark';
  const [ready, setReady] = useState(false);
  const pick = useLatest(onPick);

  useEffect(() => {
    let alive = true;
    let element: HTMLElement | null = null;
    loadPicker().then(
      ({ createEmojiPicker }) => {
        if (!alive || !host.current) return;
        element = createEmojiPicker({ theme, onPick: (emoji) => pick.current(emoji) });
        host.current.appendChild(element);
        setReady(true);
      },
      () => undefined,
    );
    return () => {
      alive = false;
      element?.remove();
    };
  }, [pick, theme]);

  return (
    <div
      ref={host}
      data-emoji-picker
      style={{ width: rem(EMOJI_PICKER_WIDTH), height: rem(EMOJI_PICKER_HEIGHT) }}
      className="relative overflow-hidden rounded-md"
    >
      {ready ? null : <CenteredSpinner size={18} className="absolute inset-0" />}
    </div>
  );
}

export interface EmojiPickerProps {
  /** The trigger: one element that accepts a ref (a button). */
  children: ReactNode;
  onPick: (emoji: string) => void;
  side?: 'top' | 'bottom' | 'left' | 'right';
  align?: 'start' | 'center' | 'end';
  /** Where the focus goes when the popover closes (the trigger's by default); the composer's editor, say. */
  focusOnClose?: () => void;
  /** Told when the popover opens and closes (a hover toolbar stays while its picker is open). */
  onOpenChange?: (open: boolean) => void;
}

export function EmojiPicker({
  children,
  onPick,
  side = 'top',
  align = 'start',
  focusOnClose,
  onOpenChange,
}: EmojiPickerProps) {
  const [open, setShown] = useState(false);
  const setOpen = (next: boolean) => {
    setShown(next);
    onOpenChange?.(next);
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>{children}</PopoverTrigger>
      <PopoverContent
        side={side}
        align={align}
        className="p-0"
        onCloseAutoFocus={
          focusOnClose
            ? (event) => {
                event.preventDefault();
                focusOnClose();
              }
            : undefined
        }
      >
        <PickerHost
          onPick={(emoji) => {
            setOpen(false);
            onPick(emoji);
          }}
        />
      </PopoverContent>
    </Popover>
  );
}
