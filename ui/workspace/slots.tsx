// Places in the workspace that belong to features built separately and need more than the feature's
// own component: desktop notification activation, the slate pane (loaded on first use) and the
// composer's place under the timeline.
import { lazy, Suspense, useEffect } from 'react';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { Composer } from '../../messaging/composer/Composer';
import { requestNotificationActivation } from '../../messaging/notifications/notificationActivation';
import { trackWindowAttention } from '../../messaging/notifications/windowAttention';
import type { SlatePaneProps } from '../../slates/SlatePane';

// The pane brings the shared-document model and the code editor: loaded when a slate first opens.
const SlatePane = lazy(() =>
  import('../../slates/SlatePane').then((module) => ({ default: module.SlatePane })),
);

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
