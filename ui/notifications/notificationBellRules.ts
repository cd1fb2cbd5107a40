// What the notification bell shows: how many are unread, where an entry leads and how old it is.
import { formatDistance } from 'date-fns';
import type { Notification } from '../../core/records';

export const isUnread = (notification: Pick<Notification, 'read_at'>): boolean => !notification.read_at;

export function unreadNotificationCount(list: readonly Pick<Notification, 'read_at'>[] | undefined): number {
  return (list ?? []).filter(isUnread).length;
}

/** "/chat/<channel>" with "?m=<message>" when the entry names one; none without a channel. */
export function notificationTarget(notification: Pick<Notification, 'payload'>): string | null {
  const channelId = notification.payload?.channel_id;
  if (!channelId) return null;
  const messageId = notification.payload.message_id;
  return `/chat/${encodeURIComponent(channelId)}${messageId ? `?m=${encodeURIComponent(messageId)}` : ''}`;
}

/** "5 minutes ago", "about 2 hours ago", "less than a minute ago"… */
export function notificationAge(createdAt: string, now: Date = new Date()): string {
  const at = new Date(createdAt);
  if (Number.isNaN(at.getTime())) return '';
  // A service clock a little ahead of ours must not read "in less than a minute".
  return formatDistance(at < now ? at : now, now, { addSuffix: true });
}
