import * as DialogPrimitive from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { cn } from '../cn';

export const Dialog = DialogPrimitive.Root;

/**
 * Notes what has focus as the dialog's content first renders: before any field in it takes focus
 * with `autoFocus`.
 */
function RememberFocus({ intoRef }: { intoRef: RefObject<HTMLElement | null> }) {
  const [opener] = useState(() =>
    document.activeElement instanceof HTMLElement ? document.activeElement : null,
  );
  useLayoutEffect(() => {
    intoRef.current = opener;
  }, [intoRef, opener]);
  return null;
}

export function DialogContent({
  className,
  children,
  closeButton = true,
}: {
  className?: string;
  children: ReactNode;
  closeButton?: boolean;
}) {
  // A dialog opened from state (a button's handler, a shortcut) has no trigger for focus to go back
  // to when it closes: it goes back to what had focus when it opened, while that is still there.
  const returnFocusTo = useRef<HTMLElement | null>(null);
  return (
    <DialogPrimitive.Portal>
      <DialogPrimitive.Overlay className="fixed inset-0 z-50 bg-black/50" />
      <DialogPrimitive.Content
        onCloseAutoFocus={(event) => {
          const target = returnFocusTo.current;
          returnFocusTo.current = null;
          if (!target?.isConnected || target === document.body) return;
          event.preventDefault();
          target.focus();
        }}
        className={cn(
          'fixed left-1/2 top-1/2 z-50 grid w-full max-w-md -translate-x-1/2 -translate-y-1/2 gap-4 rounded-lg border bg-background p-6 shadow-xl',
          className,
        )}
      >
        <RememberFocus intoRef={returnFocusTo} />
        {children}
        {closeButton ? (
          <DialogPrimitive.Close
            className="absolute right-4 top-4 rounded p-1 text-muted-foreground hover:bg-accent hover:text-foreground"
            aria-label="Close"
          >
            <X className="h-4 w-4" />
          </DialogPrimitive.Close>
        ) : null}
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  );
}

/** The dialog's title and description; `hidden` keeps them for assistive technology only. */
export function DialogHeader({
  title,
  description,
  hidden = false,
}: {
  title: string;
  description?: string;
  hidden?: boolean;
}) {
  return (
    <div className={hidden ? 'sr-only' : 'space-y-1.5'}>
      <DialogPrimitive.Title className="text-lg font-semibold">{title}</DialogPrimitive.Title>
      {description ? (
        <DialogPrimitive.Description className="text-sm text-muted-foreground">
          {description}
        </DialogPrimitive.Description>
      ) : null}
    </div>
  );
}
