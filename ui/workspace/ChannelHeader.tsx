import { Pin, Star, Users } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import type { Channel, ChannelMember } from '../../core/records';
import { Tooltip } from '../../kit/components/Tooltip';
import { cn } from '../../kit/cn';
import { useAppSelector } from '../../state/hooks';
import { selectMe, selectMyId } from '../../state/selectors';
import { Avatar } from '../../kit/pieces/Avatar';
import { ChannelIcon } from '../../kit/pieces/ChannelIcon';
import { StatusEmoji } from '../../kit/pieces/StatusEmoji';
import { toast } from '../../kit/toast';
import { ChannelManagerDialog, type ManagerTab } from '../channels/ChannelManagerDialog';
import { ChannelOptionsMenu } from '../channels/ChannelOptionsMenu';
import { PageHeaderTools } from './PageHeaderTools';
import { conversationHeaderLabel, conversationPeople, isConversation } from './channelListRules';

const headerButton =
  'inline-flex h-8 items-center gap-1.5 rounded px-2 text-sm text-muted-foreground transition-colors hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring';

function ConversationTitle({
  members,
  onOpenProfile,
}: {
  members: ChannelMember[] | undefined;
  onOpenProfile: (userId: string) => void;
}) {
  const user = useAppSelector(selectMe);
  const people = conversationPeople(members, user?.id);
  const others = people?.others ?? [];
  const label = conversationHeaderLabel(members, user);
  const pictured = !people
    ? null
    : people.onlyMe && user
      ? { id: user.id, name: user.full_name?.trim() || user.email || '?', image: user.image }
      : others.length === 1
        ? {
            id: others[0]!.user_id,
            name: others[0]!.full_name?.trim() || others[0]!.email || '?',
            image: others[0]!.image,
          }
        : null;
  return (
    <button
      type="button"
      className="inline-flex min-w-0 items-center gap-2 rounded px-1.5 py-1 text-[0.9375rem] font-semibold hover:bg-accent"
      onClick={() => pictured && onOpenProfile(pictured.id)}
    >
      {pictured ? (
        <Avatar
          name={pictured.name}
          image={pictured.image}
          userId={pictured.id}
          size="sm"
          showPresence
          decorative
        />
      ) : null}
      <span className="truncate">{label}</span>
      {pictured ? <StatusEmoji userId={pictured.id} /> : null}
    </button>
  );
}

export function ChannelHeader({
  orgId,
  channel,
  onOpenProfile,
}: {
  orgId: string;
  channel: Channel;
  onOpenProfile: (userId: string) => void;
}) {
  const navigate = useNavigate();
  const userId = useAppSelector(selectMyId);
  const members = chatApi.useListChannelMembersQuery({ orgId, channelId: channel.id }).data;
  const listed = chatApi.useListMyChannelsQuery({ orgId }).data?.find((c) => c.id === channel.id);
  const pinned = chatApi.useListPinnedMessagesQuery({ orgId, channelId: channel.id }).data ?? [];
  const [updateChannelMember] = chatApi.useUpdateChannelMemberMutation();
  const [managerOpen, setManagerOpen] = useState(false);
  const [managerTab, setManagerTab] = useState<ManagerTab>('about');
  const openManager = (tab: ManagerTab) => {
    setManagerTab(tab);
    setManagerOpen(true);
  };
  const starred = (listed ?? channel).is_starred;
  const memberCount = (listed ?? channel).member_count;

  const toggleStar = async () => {
    if (!userId) return;
    const outcome = await updateChannelMember({ orgId, channelId: channel.id, userId, is_starred: !starred });
    if (outcome.error !== undefined) toast.error("Couldn't update that channel.");
  };

  const starLabel = starred ? 'Unstar channel' : 'Star channel';
  return (
    <header className="relative z-10 flex h-14 shrink-0 items-center gap-1 border-b px-4 shadow-sm">
      <div className="flex min-w-0 items-center gap-1">
        {isConversation(channel) ? (
          <ConversationTitle members={members} onOpenProfile={onOpenProfile} />
        ) : (
          <button
            type="button"
            className="inline-flex min-w-0 items-center gap-1.5 rounded px-1.5 py-1 text-[0.9375rem] font-semibold hover:bg-accent"
            onClick={() => openManager('about')}
          >
            <ChannelIcon channel={channel} size={16} />
            <span className="truncate">{channel.name}</span>
          </button>
        )}
        <Tooltip content={starLabel}>
          <button
            type="button"
            aria-label={starLabel}
            aria-pressed={starred}
            className={cn(headerButton, 'w-8 justify-center px-0')}
            onClick={() => void toggleStar()}
          >
            <Star className={cn('h-4 w-4', starred && 'fill-amber-400 text-amber-400')} />
          </button>
        </Tooltip>
      </div>
      <div className="ml-auto flex shrink-0 items-center gap-1">
        <Tooltip content="Pinned messages">
          <button
            type="button"
            aria-label="Pinned messages"
            className={headerButton}
            onClick={() => navigate(`/chat/pinned?c=${encodeURIComponent(channel.id)}`)}
          >
            <Pin className="h-4 w-4" />
            {pinned.length > 0 ? <span className="text-xs">{pinned.length}</span> : null}
          </button>
        </Tooltip>
        <button
          type="button"
          aria-label={`${memberCount} members`}
          className={headerButton}
          onClick={() => openManager('members')}
        >
          <Users className="h-4 w-4" />
          <span className="text-xs">{memberCount}</span>
        </button>
        <ChannelOptionsMenu
          orgId={orgId}
          channel={channel}
          triggerClassName={cn(headerButton, 'w-8 justify-center px-0')}
        />
        <span className="mx-1 h-5 w-px bg-border" aria-hidden />
        <PageHeaderTools />
      </div>
      <ChannelManagerDialog
        orgId={orgId}
        channel={channel}
        tab={managerTab}
        onTabChange={setManagerTab}
        open={managerOpen}
        onOpenChange={setManagerOpen}
      />
    </header>
  );
}
