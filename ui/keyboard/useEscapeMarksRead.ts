import { useEffect } from 'react';
import { useLatest } from '../../kit/useLatest';
import { shortcutAllowed } from './shortcutRules';

/**
 * Escape on a channel page calls `markRead`, which answers whether there was anything to mark. It
 * comes after whatever Escape closes (a menu, a dialog, a tooltip, an edit): those use the key
 * first, and a used key is left alone. In a message box the box hands Escape on itself (see the
 * composer's `onEscape`), after its suggestions have had it.
 */
export function useEscapeMarksRead(markRead: () => boolean): void {
  const latest = useLatest(markRead);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || event.isComposing) return;
      if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
      const target = event.target instanceof Element ? event.target : document.activeElement;
      // The message boxes' editor takes every Escape: they tell their owner themselves.
      if (target?.closest('[data-composer]')) return;
      if (!shortcutAllowed('markRead', target)) return;
      if (latest.current()) event.preventDefault();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [latest]);
}
