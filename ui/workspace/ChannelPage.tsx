import { useEffect, useState } from 'react';
import { useParams, useSearchParams } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { prefillChannel } from '../../state/prefill';
import { CenteredSpinner } from '../components/Spinner';
import { useAppDispatch } from '../lib/storeHooks';
import { ChannelHeader } from './ChannelHeader';
import { useWorkspaceOrgId } from './context';
import { ProfilePanel } from './ProfilePanel';
import { ComposerSlot, SlateTabBarSlot, TimelineSlot } from './slots';

function ChannelView({ orgId, channelId }: { orgId: string; channelId: string }) {
  const dispatch = useAppDispatch();
  const [params] = useSearchParams();
  const channel = chatApi.useGetChannelQuery({ orgId, channelId });
  const [profileUserId, setProfileUserId] = useState<string | null>(null);
  // The unread count when the channel was opened, before reading it clears the count.
  const [unreadAtOpen, setUnreadAtOpen] = useState<number | null>(null);

  useEffect(() => {
    if (!channel.data) void dispatch(prefillChannel(orgId, channelId));
  }, [channel.data, channelId, dispatch, orgId]);

  if (channel.data && unreadAtOpen === null) setUnreadAtOpen(channel.data.unread_count);

  if (!channel.data) return <CenteredSpinner size={20} />;
  return (
    <div className="flex min-h-0 flex-1">
      <div className="flex min-w-0 flex-1 flex-col">
        <ChannelHeader orgId={orgId} channel={channel.data} onOpenProfile={setProfileUserId} />
        <SlateTabBarSlot orgId={orgId} channelId={channelId} />
        <TimelineSlot
          orgId={orgId}
          channelId={channelId}
          unreadAtOpen={unreadAtOpen ?? 0}
          highlightMessageId={params.get('m')}
        />
        <ComposerSlot orgId={orgId} channelId={channelId} />
      </div>
      {profileUserId ? (
        <ProfilePanel
          orgId={orgId}
          channelId={channelId}
          userId={profileUserId}
          onClose={() => setProfileUserId(null)}
        />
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
