// What activating a notification does. A clicked browser notification raises the page event
// "zelto:goto-channel", which the workspace turns into a visit to the channel. Inside the desktop the
// app asks the shell's notification module for its activation events; this shell has none and
// refuses, so a desktop notification leads nowhere inside the app (the tray brings the window back).
import { desktopBridge, invoke } from '../../core/bridge';

export const GOTO_CHANNEL_EVENT = 'zelto:goto-channel';

/** Asks the workspace to open a channel. */
export function raiseGotoChannel(channelId: string): void {
  window.dispatchEvent(new CustomEvent(GOTO_CHANNEL_EVENT, { detail: channelId }));
}

// The module's listener command, under the two spellings shells have used for it.
const REGISTER_LISTENER = ['plugin:notification|register_listener', 'plugin:notification|registerListener'];

/**
 * Registers for the shell's "actionPerformed" notification events; when the shell refuses both
 * spellings the callback is dropped again. Never fails.
 */
export async function requestNotificationActivation(): Promise<void> {
  const bridge = desktopBridge();
  if (!bridge?.registerCallback) return;
  const handler = bridge.registerCallback((message) => {
    const extra = (message as { payload?: { extra?: { channelId?: unknown } } } | null)?.payload?.extra;
    if (typeof extra?.channelId === 'string' && extra.channelId) raiseGotoChannel(extra.channelId);
  });
  for (const command of REGISTER_LISTENER) {
    try {
      await invoke(command, { event: 'actionPerformed', handler });
      return;
    } catch {
      // Refused: try the other spelling, then give up quietly.
    }
  }
  bridge.unregisterCallback?.(handler);
}
