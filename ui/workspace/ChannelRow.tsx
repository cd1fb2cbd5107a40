import { Pencil } from 'lucide-react';
import { NavLink } from 'react-router';
import { chatApi } from '../../core/chatApi';
import type { Channel } from '../../core/records';
import { cn } from '../../kit/cn';
import { useAppSelector } from '../../state/hooks';
import { selectMe } from '../../state/selectors';
import { Avatar } from '../../kit/pieces/Avatar';
import { ChannelIcon } from '../../kit/pieces/ChannelIcon';
import { StatusEmoji } from '../../kit/pieces/StatusEmoji';
import {
  conversationPeople,
  conversationRowLabel,
  isConversation,
  unreadBadgeText,
} from './channelListRules';

function ConversationLead({ orgId, channel }: { orgId: string; channel: Channel }) {
  const user = useAppSelector(selectMe);
  const members = chatApi.useListChannelMembersQuery({ orgId, channelId: channel.id }).data;
  const people = conversationPeople(members, user?.id);
  const others = people?.others ?? [];
  const label = conversationRowLabel(members, user);
  // Nobody is pictured while the members are unknown (never the user by mistake).
  const single = !people ? null : people.onlyMe ? user : others.length === 1 ? others[0] : null;
  const singleId = !people ? undefined : people.onlyMe ? user?.id : others[0]?.user_id;
  return (
    <>
      {others.length >= 2 ? (
        <span className="flex h-4 w-4 shrink-0 items-center justify-center rounded-full bg-muted text-[0.5625rem] font-semibold text-muted-foreground">
          {others.length}
        </span>
      ) : (
        <Avatar
          name={single?.full_name?.trim() || single?.email || '?'}
          image={single?.image}
          userId={singleId}
          size="xs"
          showPresence
          decorative
        />
      )}
      <span className="min-w-0 truncate">{label}</span>
      {others.length <= 1 && singleId ? <StatusEmoji userId={singleId} /> : null}
    </>
  );
}

/** One channel or conversation in the sidebar. */
export function ChannelRow({
  orgId,
  channel,
  hasDraft,
  active,
}: {
  orgId: string;
  channel: Channel;
  hasDraft: boolean;
  active: boolean;
}) {
  const unread = unreadBadgeText(channel);
  return (
    <NavLink
      to={`/chat/${channel.id}`}
      className={cn(
        'flex h-8 items-center gap-2 rounded px-2 text-sm transition-colors',
        active
          ? 'bg-sidebar-accent text-foreground'
          : unread
            ? 'font-bold text-foreground hover:bg-accent'
            : 'text-foreground-70 hover:bg-accent',
      )}
    >
      {isConversation(channel) ? (
        <ConversationLead orgId={orgId} channel={channel} />
      ) : (
        <>
          <ChannelIcon channel={channel} size={16} />
          <span className="min-w-0 truncate">{channel.name}</span>
        </>
      )}
      <span className="ml-auto flex shrink-0 items-center gap-1.5">
        {hasDraft ? (
          <Pencil role="img" aria-label="Unsent draft" className="h-3.5 w-3.5 text-muted-foreground" />
        ) : null}
        {unread ? (
          <span className="flex h-[1.125rem] min-w-[1.125rem] items-center justify-center rounded-full bg-primary px-1 font-mono text-[0.625rem] font-semibold text-primary-foreground">
            {unread}
          </span>
        ) : null}
      </span>
    </NavLink>
  );
}
