import { Archive, ArchiveRestore, Bell, BellOff, LogOut, MoreVertical, Pencil, Trash2 } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { chatApi } from '../../core/chatApi';
import type { Channel } from '../../core/records';
import { ConfirmDialog } from '../../kit/components/ConfirmDialog';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { Tooltip } from '../../kit/components/Tooltip';
import { toast } from '../../kit/toast';
import { useAppSelector } from '../../state/hooks';
import { selectMyId } from '../../state/selectors';
import { channelOptions, deleteText, isChannelManager, leaveText, type ChannelOption } from './channelRules';
import { EditChannelDialog, editsFrom, type ChannelEdits } from './EditChannelDialog';
import { useChannelActions } from './useChannelActions';

type Confirming = 'leave' | 'delete' | null;

/** The channel header's "Channel options" menu with its confirmations and the edit dialog. */
export function ChannelOptionsMenu({
  orgId,
  channel,
  triggerClassName,
}: {
  orgId: string;
  channel: Channel;
  triggerClassName?: string;
}) {
  const myId = useAppSelector(selectMyId);
  const members = chatApi.useListChannelMembersQuery({ orgId, channelId: channel.id }).data ?? [];
  const listed = chatApi.useListMyChannelsQuery({ orgId }).data?.find((c) => c.id === channel.id);
  const [updateChannelMember] = chatApi.useUpdateChannelMemberMutation();
  const [archiveChannel] = chatApi.useArchiveChannelMutation();
  const [unarchiveChannel] = chatApi.useUnarchiveChannelMutation();
  const { leave, remove } = useChannelActions(orgId, channel);
  const [editOpen, setEditOpen] = useState(false);
  const [edits, setEdits] = useState<ChannelEdits>(() => editsFrom(channel));
  const [confirming, setConfirming] = useState<Confirming>(null);

  const current = listed ?? channel;
  const conversation = channel.type === 'dm' || channel.type === 'group_dm';
  const entries = channelOptions(current, {
    muted: !!current.is_muted,
    manager: isChannelManager(members, myId),
  });

  const setMuted = async (muted: boolean) => {
    if (!myId) return;
    const outcome = await updateChannelMember({
      orgId,
      channelId: channel.id,
      userId: myId,
      is_muted: muted,
    });
    if (outcome.error !== undefined) toast.error("Couldn't update notification settings.");
    else toast.success(muted ? 'Notifications muted.' : 'Notifications on.');
  };
  const archive = async () => {
    const outcome = await archiveChannel({ orgId, channelId: channel.id });
    if (outcome.error !== undefined) toast.error("Couldn't archive that channel.");
    else toast.success('Channel archived.');
  };

  const leaveTitle = conversation ? 'Leave conversation' : 'Leave channel';
  const items: Record<ChannelOption, { icon: ReactNode; label: string; run: () => void; danger?: boolean }> =
    {
      edit: { icon: <Pencil />, label: 'Edit channel', run: () => setEditOpen(true) },
      mute: { icon: <BellOff />, label: 'Mute notifications', run: () => void setMuted(true) },
      unmute: { icon: <Bell />, label: 'Unmute notifications', run: () => void setMuted(false) },
      archive: { icon: <Archive />, label: 'Archive channel', run: () => void archive() },
      unarchive: {
        icon: <ArchiveRestore />,
        label: 'Unarchive channel',
        run: () => void unarchiveChannel({ orgId, channelId: channel.id }),
      },
      leave: { icon: <LogOut />, label: leaveTitle, run: () => setConfirming('leave') },
      delete: { icon: <Trash2 />, label: 'Delete channel', run: () => setConfirming('delete'), danger: true },
    };

  return (
    <>
      <DropdownMenu
        onOpenChange={(open) => {
          // The edit fields start from the channel as it is each time the menu opens.
          if (open) setEdits(editsFrom(channel));
        }}
      >
        <Tooltip content="Channel options">
          <DropdownMenuTrigger asChild>
            <button type="button" aria-label="Channel options" className={triggerClassName}>
              <MoreVertical className="h-4 w-4" />
            </button>
          </DropdownMenuTrigger>
        </Tooltip>
        <DropdownMenuContent align="end" className="w-56">
          {entries.map((entry) => {
            const item = items[entry];
            return (
              <DropdownMenuItem
                key={entry}
                onSelect={item.run}
                className={item.danger ? 'text-destructive data-[highlighted]:text-destructive' : undefined}
              >
                {item.icon}
                {item.label}
              </DropdownMenuItem>
            );
          })}
        </DropdownMenuContent>
      </DropdownMenu>
      {!conversation ? (
        <EditChannelDialog
          orgId={orgId}
          channel={channel}
          edits={edits}
          onEditsChange={setEdits}
          open={editOpen}
          onOpenChange={setEditOpen}
        />
      ) : null}
      <ConfirmDialog
        open={confirming === 'leave'}
        onOpenChange={(open) => !open && setConfirming(null)}
        title={leaveTitle}
        description={leaveText(channel)}
        confirmLabel="Leave"
        busyLabel="Leaving…"
        onConfirm={async () => {
          await leave();
        }}
      />
      <ConfirmDialog
        open={confirming === 'delete'}
        onOpenChange={(open) => !open && setConfirming(null)}
        title="Delete channel"
        description={deleteText(channel)}
        confirmLabel="Delete channel"
        busyLabel="Deleting…"
        onConfirm={remove}
      />
    </>
  );
}
