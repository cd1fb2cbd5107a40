// The new-message check the realtime handling runs for every created message: it reads the store,
// the route and the window's attention, and announces the message with a notification and a sound
// when the rules say so. Nothing is kept between calls.
import { chatApi } from '../../core/chatApi';
import type { Message } from '../../core/records';
import {
  selectActiveOrgId,
  selectMyId,
  selectNotificationsEnabled,
  selectNotificationSound,
} from '../../state/selectors';
import type { RootState } from '../../state/store';
import type { NotificationSound } from '../../state/settingsSlice';
import { newMessageAnnouncement } from './notificationRules';
import { playNotificationSound } from './notificationSound';
import { raiseMessageNotification } from './raiseMessageNotification';
import { channelIdFromPath } from '../realtime/routeChannel';
import { isWindowAttended } from './windowAttention';

/** Where an announcement goes and what the check reads outside the store. */
export interface NotificationOutlets {
  raise: (title: string, body: string, channelId: string) => Promise<void>;
  play: (sound: NotificationSound) => void;
  attended: () => boolean;
  routeChannelId: () => string | null;
}

const PAGE_OUTLETS: NotificationOutlets = {
  raise: raiseMessageNotification,
  play: playNotificationSound,
  attended: isWindowAttended,
  routeChannelId: () => channelIdFromPath(window.location.pathname),
};

/** A thunk: `dispatch(notifyNewMessage(message))`. Never fails. */
export function notifyNewMessage(message: Message, outlets: NotificationOutlets = PAGE_OUTLETS) {
  return (_dispatch: unknown, getState: () => RootState): void => {
    try {
      const state = getState();
      const activeOrgId = selectActiveOrgId(state);
      const channels = activeOrgId
        ? chatApi.endpoints.listMyChannels.select({ orgId: activeOrgId })(state).data
        : undefined;
      const announcement = newMessageAnnouncement(message, {
        myId: selectMyId(state),
        notificationsEnabled: selectNotificationsEnabled(state),
        activeOrgId,
        channels,
        routeChannelId: outlets.routeChannelId(),
        attended: outlets.attended(),
      });
      if (!announcement) return;
      // Not awaited: the sound plays whether or not the notification can be shown.
      void outlets.raise(announcement.title, announcement.body, announcement.channelId).catch(() => {});
      outlets.play(selectNotificationSound(state));
    } catch {
      // The message is in the timeline either way.
    }
  };
}
