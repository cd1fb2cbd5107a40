// Shows one new-message notification: through the shell's notification module inside the desktop
// (plus a request for the user's attention on the window), through the page's notification facility
// in a browser. Never prompts for permission here, and every failure is swallowed.
import { invoke, invokeQuietly, isDesktop, WINDOW_LABEL } from '../../core/bridge';
import { raiseGotoChannel } from './notificationActivation';
import { desktopNotificationsPermitted } from './notificationPermission';

async function raiseOnDesktop(title: string, body: string, channelId: string): Promise<void> {
  try {
    if (await desktopNotificationsPermitted()) {
      // No grouping key: every message gives its own notification.
      await invoke('plugin:notification|notify', { options: { title, body, extra: { channelId } } });
    }
  } catch {
    // The attention request below still goes out.
  }
  void invokeQuietly('plugin:window|request_user_attention', {
    label: WINDOW_LABEL,
    value: { type: 'Informational' },
  });
}

function raiseInBrowser(title: string, body: string, channelId: string): void {
  // A prompt on arrival would interrupt; permission is asked for when the user turns notifications on.
  if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
  // The channel as tag: a newer message of the channel replaces the older notification.
  const notification = new Notification(title, { body, tag: channelId });
  notification.onclick = () => {
    window.focus();
    raiseGotoChannel(channelId);
    notification.close();
  };
}

export async function raiseMessageNotification(
  title: string,
  body: string,
  channelId: string,
): Promise<void> {
  try {
    if (isDesktop()) await raiseOnDesktop(title, body, channelId);
    else raiseInBrowser(title, body, channelId);
  } catch {
    // A notification that cannot be shown is no error: the message is in the timeline.
  }
}
