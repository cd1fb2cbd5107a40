// Permission to show notifications: the shell's notification module inside the desktop, the page's
// own prompt in a browser (only while still undecided, since a browser never asks twice).
import { invoke, isDesktop } from '../../core/bridge';

/**
 * Inside the desktop: whether the shell lets the app notify, asking it when it has not said yes yet.
 * Rejects when the shell fails; callers decide what a failure means.
 */
export async function desktopNotificationsPermitted(): Promise<boolean> {
  if ((await invoke<boolean>('plugin:notification|is_permission_granted')) === true) return true;
  return (await invoke<string>('plugin:notification|request_permission')) === 'granted';
}

/** Asks where asking makes sense; every failure is ignored (the caller stores its setting anyway). */
export async function askNotificationPermission(): Promise<void> {
  try {
    if (isDesktop()) {
      await desktopNotificationsPermitted();
      return;
    }
    if (typeof Notification !== 'undefined' && Notification.permission === 'default') {
      await Notification.requestPermission();
    }
  } catch {
    // Turning notifications on never fails because of the prompt.
  }
}
