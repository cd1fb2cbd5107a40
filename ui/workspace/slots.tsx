// Places in the workspace that belong to features built separately: the realtime connection, the
// outbox, desktop notification activation, the notification bell, the account menu, the slate tab
// bar and pane, and the composer. Each slot renders nothing of its own until its feature fills it.
import { useEffect, type ReactNode } from 'react';
import { requestNotificationActivation } from '../../messaging/notificationActivation';
import { OutboxStarter } from '../../messaging/OutboxStarter';
import { RealtimeProvider } from '../../messaging/realtimeProvider';
import { trackWindowAttention } from '../../messaging/windowAttention';
import { NotificationBell } from '../notifications/NotificationBell';
import { AccountMenu } from '../settings/AccountMenu';

/** Wraps the workspace in the active organisation's realtime connection. */
export function RealtimeConnectionSlot({ orgId, children }: { orgId: string; children: ReactNode }) {
  return <RealtimeProvider orgId={orgId}>{children}</RealtimeProvider>;
}

/** Starts the outbox once and flushes it on every reconnect. */
export function OutboxStarterSlot(_props: { orgId: string }) {
  return <OutboxStarter />;
}

/**
 * Asks the shell for notification activation (inside the desktop) and starts following whether the
 * window is looked at, which decides whether new messages are announced.
 */
export function NotificationActionSlot(_props: { orgId: string }) {
  useEffect(() => {
    trackWindowAttention();
    void requestNotificationActivation();
  }, []);
  return null;
}

export function NotificationBellSlot(_props: { orgId: string }) {
  return <NotificationBell />;
}

export function AccountMenuSlot() {
  return <AccountMenu />;
}

export function SlateTabBarSlot(_props: { orgId: string; channelId: string }) {
  return <div data-slot="slate-tab-bar" />;
}

export function ComposerSlot(_props: { orgId: string; channelId: string }) {
  return <div data-slot="composer" />;
}
