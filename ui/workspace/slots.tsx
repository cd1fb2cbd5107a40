// Places in the workspace that belong to features built separately: the realtime connection, the
// outbox, desktop notification activation, the notification bell, the account menu, the slate tab
// bar and pane, and the composer.
import { lazy, Suspense, useEffect, type ReactNode } from 'react';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { Composer } from '../../messaging/composer/Composer';
import { requestNotificationActivation } from '../../messaging/notificationActivation';
import { OutboxStarter } from '../../messaging/OutboxStarter';
import { RealtimeProvider } from '../../messaging/realtimeProvider';
import { trackWindowAttention } from '../../messaging/windowAttention';
import { SlateTabBar, type SlateTabBarProps } from '../../slates/SlateTabBar';
import type { SlatePaneProps } from '../../slates/SlatePane';
import { NotificationBell } from '../notifications/NotificationBell';
import { AccountMenu } from '../settings/AccountMenu';

// The pane brings the shared-document model and the code editor: loaded when a slate first opens.
const SlatePane = lazy(() =>
  import('../../slates/SlatePane').then((module) => ({ default: module.SlatePane })),
);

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

export function SlateTabBarSlot(props: SlateTabBarProps) {
  return <SlateTabBar {...props} />;
}

export function SlatePaneSlot(props: SlatePaneProps) {
  return (
    <Suspense fallback={<CenteredSpinner />}>
      <SlatePane {...props} />
    </Suspense>
  );
}

/** The channel's composer under the timeline; `onOpenCodeSession` opens a slate from its activity rows. */
export function ComposerSlot({
  orgId,
  channelId,
  onOpenCodeSession,
  onEscape,
}: {
  orgId: string;
  channelId: string;
  onOpenCodeSession: (sessionId: string) => void;
  onEscape?: () => void;
}) {
  return (
    <div className="shrink-0 px-4 pb-4">
      <Composer
        orgId={orgId}
        channelId={channelId}
        autoFocus
        onOpenCodeSession={onOpenCodeSession}
        onEscape={onEscape}
      />
    </div>
  );
}
