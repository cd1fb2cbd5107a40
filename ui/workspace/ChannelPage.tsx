import { useCallback, useEffect, useState } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router';
import { chatApi } from '../../core/chatApi';
import type { Message } from '../../core/records';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { MessageTimeline } from '../../messaging/timeline/MessageTimeline';
import { renderMessageActions } from '../../messaging/message/MessageToolbar';
import { Composer } from '../../messaging/composer/Composer';
import { THREAD_PLACEHOLDER } from '../../messaging/composer/composerRules';
import { ThreadPanel } from '../../messaging/timeline/ThreadPanel';
import { useAppDispatch, useAppSelector } from '../../state/hooks';
import { MESSAGE_PAGE_SIZE } from '../../core/messagePages';
import { useMarkChannelRead } from '../../messaging/timeline/useMarkChannelRead';
import { clearSlateSession } from '../../state/presenceSlice';
import { prefillChannel } from '../../state/prefill';
import { ChannelHeader } from './ChannelHeader';
import { useWorkspaceOrgId } from './context';
import { ProfilePanel } from './ProfilePanel';
import { SlateTabBar } from '../../slates/SlateTabBar';
import { ComposerSlot, SlatePaneSlot } from './slots';

/** The one side panel of a channel page: opening a thread closes a profile and the other way round. */
export type SidePanel = { kind: 'thread'; parent: Message } | { kind: 'profile'; userId: string } | null;

function isGone(error: unknown): boolean {
  const status = (error as { status?: unknown } | undefined)?.status;
  return status === 403 || status === 404;
}

function ChannelView({ orgId, channelId }: { orgId: string; channelId: string }) {
  const dispatch = useAppDispatch();
  const [params] = useSearchParams();
  const channel = chatApi.useGetChannelQuery({ orgId, channelId });
  const [panel, setPanel] = useState<SidePanel>(null);
  // The open slate hides the timeline, the composer and the side panel; the panel comes back after.
  const [slateId, setSlateId] = useState<string | null>(null);
  // The unread count when the channel was opened, before reading it clears the count.
  const [unreadAtOpen, setUnreadAtOpen] = useState<number | null>(null);

  useEffect(() => {
    if (!channel.data) void dispatch(prefillChannel(orgId, channelId));
  }, [channel.data, channelId, dispatch, orgId]);

  const openSlate = useCallback(
    (sessionId: string) => {
      // Its notices above the composer are read by opening it.
      dispatch(clearSlateSession({ channelId, sessionId }));
      setSlateId(sessionId);
    },
    [channelId, dispatch],
  );
  const closeSlate = useCallback(() => setSlateId(null), []);

  // The count the user was shown is the sidebar's, which live counting raises; the channel record may
  // still be the offline database's copy, taken before those messages arrived.
  const listedUnread = useAppSelector(
    (state) =>
      chatApi.endpoints.listMyChannels
        .select({ orgId })(state)
        .data?.find((c) => c.id === channelId)?.unread_count,
  );
  if (channel.data && unreadAtOpen === null) setUnreadAtOpen(listedUnread ?? channel.data.unread_count);

  // While a slate covers the timeline, the page keeps the newest messages and marks them read.
  const slateOpen = slateId !== null;
  const behindSlate = chatApi.useListMessagesQuery(
    { orgId, channelId, limit: MESSAGE_PAGE_SIZE },
    { skip: !slateOpen },
  );
  useMarkChannelRead(orgId, channelId, slateOpen ? behindSlate.data?.items[0]?.id : undefined);

  // A channel deleted, or closed to the user, while open: its last answer would linger with a
  // composer that can no longer send, so the user is taken to the newest remaining channel.
  const navigate = useNavigate();
  const takenAway = channel.data !== undefined && isGone(channel.error);
  useEffect(() => {
    if (takenAway) navigate('/chat', { replace: true });
  }, [navigate, takenAway]);

  if (!channel.data) return <CenteredSpinner size={20} />;
  const openProfile = (userId: string) => setPanel({ kind: 'profile', userId });
  const openThread = (parent: Message) => setPanel({ kind: 'thread', parent });
  const closePanel = () => setPanel(null);
  return (
    <div className="flex min-h-0 flex-1">
      <div className="flex min-w-0 flex-1 flex-col">
        <ChannelHeader orgId={orgId} channel={channel.data} onOpenProfile={openProfile} />
        <SlateTabBar
          orgId={orgId}
          channelId={channelId}
          slateOpen={slateId !== null}
          onShowMessages={closeSlate}
          onOpenSlate={openSlate}
        />
        {slateId !== null ? (
          <SlatePaneSlot
            key={slateId}
            orgId={orgId}
            channelId={channelId}
            sessionId={slateId}
            onClose={closeSlate}
          />
        ) : (
          <>
            <div className="flex min-h-0 flex-1 flex-col">
              <MessageTimeline
                orgId={orgId}
                channelId={channelId}
                unreadCountOnOpen={unreadAtOpen ?? 0}
                highlightMessageId={params.get('m')}
                onOpenThread={openThread}
                onOpenCodeSession={openSlate}
                onOpenProfile={openProfile}
                actions={renderMessageActions}
              />
            </div>
            <ComposerSlot orgId={orgId} channelId={channelId} onOpenCodeSession={openSlate} />
          </>
        )}
      </div>
      {slateId !== null ? null : panel?.kind === 'thread' ? (
        <ThreadPanel
          key={panel.parent.id}
          orgId={orgId}
          channelId={channelId}
          parent={panel.parent}
          onClose={closePanel}
          onOpenCodeSession={openSlate}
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
