import type { KeyboardEvent } from 'react';

/** Up and down arrows move the focus between the `selector` elements inside the handler's element;
 *  Home and End jump to the ends. Other keys pass. */
export function moveFocusWithArrows(event: KeyboardEvent<HTMLElement>, selector: string): void {
  const targets = [...event.currentTarget.querySelectorAll<HTMLElement>(selector)];
  const at = targets.indexOf(document.activeElement as HTMLElement);
  if (at < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
  const next = {
    ArrowDown: Math.min(at + 1, targets.length - 1),
    ArrowUp: Math.max(at - 1, 0),
    Home: 0,
    End: targets.length - 1,
  }[event.key];
  if (next === undefined) return;
  event.preventDefault();
  targets[next]?.focus();
}
