import { useEffect, useState } from 'react';
import { useParams, useSearchParams } from 'react-router';
import { chatApi } from '../../core/chatApi';
import type { Message } from '../../core/records';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { MessageTimeline } from '../../messaging/MessageTimeline';
import { renderMessageActions } from '../../messaging/MessageToolbar';
import { Composer } from '../../messaging/composer/Composer';
import { THREAD_PLACEHOLDER } from '../../messaging/composer/composerRules';
import { ThreadPanel } from '../../messaging/ThreadPanel';
import { useAppDispatch } from '../../state/hooks';
import { clearSlateSession } from '../../state/presenceSlice';
import { prefillChannel } from '../../state/prefill';
import { ChannelHeader } from './ChannelHeader';
import { useWorkspaceOrgId } from './context';
import { ProfilePanel } from './ProfilePanel';
import { ComposerSlot, SlateTabBarSlot } from './slots';

/** The one side panel of a channel page: opening a thread closes a profile and the other way round. */
export type SidePanel = { kind: 'thread'; parent: Message } | { kind: 'profile'; userId: string } | null;

function ChannelView({ orgId, channelId }: { orgId: string; channelId: string }) {
  const dispatch = useAppDispatch();
  const [params] = useSearchParams();
  const channel = chatApi.useGetChannelQuery({ orgId, channelId });
  const [panel, setPanel] = useState<SidePanel>(null);
  // The unread count when the channel was opened, before reading it clears the count.
  const [unreadAtOpen, setUnreadAtOpen] = useState<number | null>(null);

  useEffect(() => {
    if (!channel.data) void dispatch(prefillChannel(orgId, channelId));
  }, [channel.data, channelId, dispatch, orgId]);

  if (channel.data && unreadAtOpen === null) setUnreadAtOpen(channel.data.unread_count);

  if (!channel.data) return <CenteredSpinner size={20} />;
  const openProfile = (userId: string) => setPanel({ kind: 'profile', userId });
  const openThread = (parent: Message) => setPanel({ kind: 'thread', parent });
  const closePanel = () => setPanel(null);
  // Opening a slate clears its activity notices; the slate pane itself is shown by the slate feature.
  const openCodeSession = (sessionId: string) => dispatch(clearSlateSession({ channelId, sessionId }));
  return (
    <div className="flex min-h-0 flex-1">
      <div className="flex min-w-0 flex-1 flex-col">
        <ChannelHeader orgId={orgId} channel={channel.data} onOpenProfile={openProfile} />
        <SlateTabBarSlot orgId={orgId} channelId={channelId} />
        <div className="flex min-h-0 flex-1 flex-col">
          <MessageTimeline
            orgId={orgId}
            channelId={channelId}
            unreadCountOnOpen={unreadAtOpen ?? 0}
            highlightMessageId={params.get('m')}
            onOpenThread={openThread}
            onOpenProfile={openProfile}
            actions={renderMessageActions}
          />
        </div>
        <ComposerSlot orgId={orgId} channelId={channelId} onOpenCodeSession={openCodeSession} />
      </div>
      {panel?.kind === 'thread' ? (
        <ThreadPanel
          key={panel.parent.id}
          orgId={orgId}
          channelId={channelId}
          parent={panel.parent}
          onClose={closePanel}
          onOpenProfile={openProfile}
          actions={renderMessageActions}
          composer={
            <Composer
              orgId={orgId}
              channelId={channelId}
              parentMessageId={panel.parent.id}
              placeholder={THREAD_PLACEHOLDER}
            />
          }
        />
      ) : panel?.kind === 'profile' ? (
        <ProfilePanel orgId={orgId} channelId={channelId} userId={panel.userId} onClose={closePanel} />
      ) : null}
    </div>
  );
}

/** "/chat/:channelId": the channel's header, timeline and composer; the page state resets per channel. */
export function ChannelPage() {
  const orgId = useWorkspaceOrgId();
  const { channelId = '' } = useParams();
  return <ChannelView key={`${orgId}:${channelId}`} orgId={orgId} channelId={channelId} />;
}
