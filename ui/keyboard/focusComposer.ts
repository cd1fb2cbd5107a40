// Moving to another conversation from the keyboard replaces the page the focus was in: the focus
// goes on to the new page's message box once it is there, unless the user has put it somewhere else
// by then.

const COMPOSER_EDITOR = '[data-composer="channel"] [contenteditable="true"]';
const WAIT_MS = 5000;

/** Takes the focus out of the page about to be replaced, then gives it to the next message box. */
export function focusComposerOfNextPage(): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) active.blur();
  const editorNow = document.querySelector(COMPOSER_EDITOR);
  const give = (): boolean => {
    const active = document.activeElement;
    if (active && active !== document.body) return true;
    const editor = document.querySelector<HTMLElement>(COMPOSER_EDITOR);
    // The old page's box is still the one in the document until the new page is drawn.
    if (!editor || (editor === editorNow && editor.isConnected)) return false;
    editor.focus();
    return true;
  };
  const observer = new MutationObserver(() => {
    if (give()) stop();
  });
  const timer = setTimeout(() => stop(), WAIT_MS);
  function stop() {
    observer.disconnect();
    clearTimeout(timer);
  }
  observer.observe(document.body, { childList: true, subtree: true });
}
