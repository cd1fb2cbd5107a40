// Places in the workspace that belong to features built separately: the realtime connection, the
// outbox, desktop notification activation, the notification bell, the account menu, the channel
// options menu, the slate tab bar and pane, and the composer. A slot whose feature has not been
// built yet renders nothing of its own.
import { useEffect, type ReactNode } from 'react';
import { Composer } from '../../messaging/composer/Composer';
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

export function ChannelOptionsSlot(_props: { orgId: string; channelId: string }) {
  return <span data-slot="channel-options" />;
}

export function SlateTabBarSlot(_props: { orgId: string; channelId: string }) {
  return <div data-slot="slate-tab-bar" />;
}

/** The channel's composer under the timeline; `onOpenCodeSession` opens a slate from its activity rows. */
export function ComposerSlot({
  orgId,
  channelId,
  onOpenCodeSession,
}: {
  orgId: string;
  channelId: string;
  onOpenCodeSession: (sessionId: string) => void;
}) {
  return (
    <div className="shrink-0 px-4 pb-4">
      <Composer orgId={orgId} channelId={channelId} autoFocus onOpenCodeSession={onOpenCodeSession} />
    </div>
  );
}
