import { Bell, CheckCheck } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import type { Notification } from '../../core/records';
import { Button } from '../../kit/components/Button';
import { Popover, PopoverContent, PopoverTrigger } from '../../kit/components/Popover';
import { Tooltip } from '../../kit/components/Tooltip';
import { cn } from '../../kit/cn';
import { countBadgeText } from '../workspace/channelListRules';
import {
  isUnread,
  notificationAge,
  notificationTarget,
  unreadNotificationCount,
} from './notificationBellRules';

const POLL_MS = 30_000;

function NotificationRow({ notification, onChoose }: { notification: Notification; onChoose: () => void }) {
  const unread = isUnread(notification);
  return (
    <li>
      <button
        type="button"
        onClick={onChoose}
        data-unread={unread || undefined}
        className={cn(
          'flex w-full flex-col gap-0.5 px-3 py-2.5 text-left transition-colors hover:bg-accent',
          unread && 'bg-primary-soft',
        )}
      >
        <span className="flex min-w-0 items-center gap-2">
          {unread ? <span className="h-1.5 w-1.5 shrink-0 rounded-full bg-primary" aria-hidden /> : null}
          <span className="truncate text-sm font-medium">{notification.title}</span>
        </span>
        {notification.body ? (
          <span className="line-clamp-2 text-[0.8125rem] text-muted-foreground">{notification.body}</span>
        ) : null}
        <span className="text-xs text-muted-foreground">{notificationAge(notification.created_at)}</span>
      </button>
    </li>
  );
}

/** The bell in every workspace header: the unread count and the list of the user's notifications. */
export function NotificationBell() {
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const list =
    chatApi.useListNotificationsQuery(undefined, {
      pollingInterval: POLL_MS,
      refetchOnMountOrArgChange: true,
    }).data ?? [];
  const [markRead] = chatApi.useMarkNotificationReadMutation();
  const [markAllRead] = chatApi.useMarkAllNotificationsReadMutation();
  const badge = countBadgeText(unreadNotificationCount(list));

  const choose = (notification: Notification) => {
    if (isUnread(notification)) void markRead({ notificationId: notification.id });
    const target = notificationTarget(notification);
    if (!target) return;
    setOpen(false);
    navigate(target);
  };

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="icon-sm" aria-label="Notifications" className="relative">
          <Bell className="h-4 w-4" />
          {badge ? (
            <span
              data-testid="notification-badge"
              className="absolute right-0.5 top-0.5 flex h-4 min-w-4 items-center justify-center rounded-full bg-primary px-1 text-[0.625rem] font-semibold leading-none text-primary-foreground"
            >
              {badge}
            </span>
          ) : null}
        </Button>
      </PopoverTrigger>
      <PopoverContent align="start" className="w-80 p-0" aria-label="Notifications">
        <div className="flex h-11 items-center justify-between border-b px-3">
          <h2 className="text-sm font-semibold">Notifications</h2>
          {badge ? (
            <Tooltip content="Mark all as read">
              <Button
                variant="ghost"
                size="icon-xs"
                aria-label="Mark all as read"
                onClick={() => void markAllRead()}
              >
                <CheckCheck className="h-4 w-4" />
              </Button>
            </Tooltip>
          ) : null}
        </div>
        <div className="h-80 overflow-y-auto">
          {list.length === 0 ? (
            <div className="flex h-full flex-col items-center justify-center gap-2 text-sm text-muted-foreground">
              <Bell className="h-8 w-8 opacity-40" />
              You're all caught up.
            </div>
          ) : (
            <ul className="divide-y">
              {list.map((notification) => (
                <NotificationRow
                  key={notification.id}
                  notification={notification}
                  onChoose={() => choose(notification)}
                />
              ))}
            </ul>
          )}
        </div>
      </PopoverContent>
    </Popover>
  );
}
