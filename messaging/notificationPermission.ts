// Asking for permission to show notifications when the user turns them on: the shell's notification
// module inside the desktop, the page's own prompt in a browser (only while still undecided, since a
// browser never asks twice).
import { invoke, isDesktop } from '../core/bridge';

/** Asks where asking makes sense; every failure is ignored (the caller stores its setting anyway). */
export async function askNotificationPermission(): Promise<void> {
  try {
    if (isDesktop()) {
      const granted = await invoke<boolean>('plugin:notification|is_permission_granted');
      if (granted !== true) await invoke('plugin:notification|request_permission');
      return;
    }
    if (typeof Notification !== 'undefined' && Notification.permission === 'default') {
      await Notification.requestPermission();
    }
  } catch {
    // Turning notifications on never fails because of the prompt.
  }
}
