import { ChevronDown, LogOut, UserPlus, X } from 'lucide-react';
import { useState } from 'react';
import { chatApi } from '../../core/chatApi';
import type { Channel, ChannelMember } from '../../core/records';
import { Button } from '../../kit/components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { Input } from '../../kit/components/Input';
import { Spinner } from '../../kit/components/Spinner';
import { Tooltip } from '../../kit/components/Tooltip';
import { Avatar } from '../../kit/pieces/Avatar';
import { toast } from '../../kit/toast';
import { addableMembers, filterMembers, isManagerRole, memberName, roleLabel } from './channelRules';
import { orgMemberName } from './MemberPickList';

function AddMemberMenu({
  orgId,
  channelId,
  members,
}: {
  orgId: string;
  channelId: string;
  members: readonly ChannelMember[];
}) {
  const orgMembers = chatApi.useListOrgMembersQuery({ orgId }).data ?? [];
  const [addChannelMember, adding] = chatApi.useAddChannelMemberMutation();
  const candidates = addableMembers(orgMembers, members);
  if (candidates.length === 0) return null;
  const add = async (userId: string) => {
    const outcome = await addChannelMember({ orgId, channelId, user_id: userId, role: 'member' });
    if (outcome.error !== undefined) toast.error("Couldn't add that member.");
  };
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="outline" size="sm">
          <UserPlus className="h-4 w-4" /> Add
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="max-h-64 w-56 overflow-y-auto">
        {candidates.map((member) => (
          <DropdownMenuItem
            key={member.user_id}
            disabled={adding.isLoading}
            onSelect={() => void add(member.user_id)}
          >
            <Avatar name={orgMemberName(member) || '?'} image={member.image} size="xs" decorative />
            <span className="truncate">{orgMemberName(member)}</span>
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function RoleMenu({ orgId, channelId, member }: { orgId: string; channelId: string; member: ChannelMember }) {
  const [updateChannelMember] = chatApi.useUpdateChannelMemberMutation();
  const choose = async (role: 'member' | 'admin') => {
    const outcome = await updateChannelMember({ orgId, channelId, userId: member.user_id, role });
    if (outcome.error !== undefined) toast.error("Couldn't update that member's role.");
  };
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="sm" className="h-7 gap-1 px-2 text-xs">
          {roleLabel(member.role)} <ChevronDown className="h-3 w-3" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {(['member', 'admin'] as const).map((role) => (
          <DropdownMenuItem key={role} disabled={member.role === role} onSelect={() => void choose(role)}>
            {roleLabel(role)}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function MemberRow({
  orgId,
  channelId,
  member,
  myId,
  manager,
  onLeave,
}: {
  orgId: string;
  channelId: string;
  member: ChannelMember;
  myId: string | null;
  manager: boolean;
  onLeave: () => void;
}) {
  const [removeChannelMember] = chatApi.useRemoveChannelMemberMutation();
  const mine = member.user_id === myId;
  const name = memberName(member);
  const remove = async () => {
    const outcome = await removeChannelMember({ orgId, channelId, userId: member.user_id });
    if (outcome.error !== undefined) toast.error("Couldn't remove that member.");
  };
  return (
    <li
      className="group flex items-center gap-2 rounded px-2 py-1.5 hover:bg-accent"
      data-user-id={member.user_id}
    >
      <Avatar
        name={name || '?'}
        image={member.image}
        userId={member.user_id}
        size="sm"
        showPresence
        decorative
      />
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm">
          {name}
          {mine ? <span className="text-muted-foreground"> (you)</span> : null}
        </div>
        {member.full_name?.trim() && member.email ? (
          <div className="truncate text-xs text-muted-foreground">{member.email}</div>
        ) : null}
      </div>
      {manager && !mine && member.role !== 'owner' ? (
        <RoleMenu orgId={orgId} channelId={channelId} member={member} />
      ) : isManagerRole(member.role) ? (
        <span className="shrink-0 rounded bg-primary-soft px-1.5 py-0.5 text-[0.6875rem] font-medium text-link">
          Channel Manager
        </span>
      ) : null}
      {mine ? (
        <Tooltip content="Leave channel">
          <Button variant="ghost" size="icon-xs" aria-label="Leave channel" onClick={onLeave}>
            <LogOut className="h-3.5 w-3.5" />
          </Button>
        </Tooltip>
      ) : manager ? (
        <Tooltip content="Remove member">
          <Button
            variant="ghost"
            size="icon-xs"
            aria-label="Remove member"
            className="opacity-0 focus-visible:opacity-100 group-hover:opacity-100"
            onClick={() => void remove()}
          >
            <X className="h-3.5 w-3.5" />
          </Button>
        </Tooltip>
      ) : null}
    </li>
  );
}

export function ChannelMembersTab({
  orgId,
  channel,
  members,
  myId,
  manager,
  onLeave,
  status = 'ready',
  onRetry,
}: {
  orgId: string;
  channel: Channel;
  members: readonly ChannelMember[];
  myId: string | null;
  manager: boolean;
  onLeave: () => void;
  /** Whether the member list has arrived; until it has, "No members match" would be untrue. */
  status?: 'loading' | 'failed' | 'ready';
  onRetry?: () => void;
}) {
  const [query, setQuery] = useState('');
  const shown = filterMembers(members, query);
  const ready = status === 'ready';
  return (
    <div className="space-y-3">
      <div className="flex items-center gap-2">
        <Input
          placeholder="Find members"
          aria-label="Find members"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          className="h-8"
        />
        {manager ? <AddMemberMenu orgId={orgId} channelId={channel.id} members={members} /> : null}
      </div>
      <ul className="h-72 overflow-y-auto" aria-busy={status === 'loading'}>
        {status === 'loading' ? (
          <li className="flex justify-center px-2 py-6">
            <Spinner size={16} label="Loading members" className="text-muted-foreground" />
          </li>
        ) : null}
        {status === 'failed' ? (
          <li className="flex flex-col items-center gap-2 px-2 py-6 text-center text-sm text-muted-foreground">
            Couldn't load the members.
            <Button variant="outline" size="sm" onClick={onRetry}>
              Try again
            </Button>
          </li>
        ) : null}
        {shown.map((member) => (
          <MemberRow
            key={member.user_id}
            orgId={orgId}
            channelId={channel.id}
            member={member}
            myId={myId}
            manager={manager}
            onLeave={onLeave}
          />
        ))}
        {ready && shown.length === 0 ? (
          <li className="px-2 py-6 text-center text-sm text-muted-foreground">
            {'No members match “'}
            {query}
            {'”.'}
          </li>
        ) : null}
      </ul>
    </div>
  );
}
