import { invoke, isDesktop } from './bridge';

function openInNewWindow(url: string): void {
  window.open(url, '_blank', 'noopener,noreferrer');
}

/**
 * Opens an address outside the app: the default browser through the shell's opener inside the
 * desktop, else a new tab without an opener reference. Falls back to a new window when the opener
 * refuses or fails.
 */
export async function openExternal(url: string): Promise<void> {
  if (!isDesktop()) {
    openInNewWindow(url);
    return;
  }
  try {
    await invoke('plugin:opener|open_url', { url });
  } catch {
    openInNewWindow(url);
  }
}
