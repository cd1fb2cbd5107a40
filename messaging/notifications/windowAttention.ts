// Whether the user is looking at the window: it has the focus and is visible. A window hidden in
// the tray or minimised is not visible, so messages are announced while the app runs in the
// background. The flags follow the page's own events from the first time they are asked for.

let flags: { focused: boolean; visible: boolean } | null = null;

function track(): { focused: boolean; visible: boolean } {
  if (flags) return flags;
  const tracked = {
    focused: document.hasFocus(),
    visible: document.visibilityState === 'visible',
  };
  window.addEventListener('focus', () => (tracked.focused = true));
  window.addEventListener('blur', () => (tracked.focused = false));
  document.addEventListener('visibilitychange', () => {
    tracked.visible = document.visibilityState === 'visible';
  });
  flags = tracked;
  return tracked;
}

/** Starts following the window's focus and visibility (repeated calls do nothing more). */
export function trackWindowAttention(): void {
  if (typeof window !== 'undefined') track();
}

export function isWindowAttended(): boolean {
  if (typeof window === 'undefined') return false;
  const { focused, visible } = track();
  return focused && visible;
}
