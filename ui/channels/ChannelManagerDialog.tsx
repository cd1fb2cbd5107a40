import { useState } from 'react';
import { chatApi } from '../../core/chatApi';
import type { Channel } from '../../core/records';
import { ConfirmDialog } from '../../kit/components/ConfirmDialog';
import { Dialog, DialogContent, DialogHeader } from '../../kit/components/Dialog';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../kit/components/Tabs';
import { useAppSelector } from '../../state/hooks';
import { selectMyId } from '../../state/selectors';
import { ChannelAboutTab } from './ChannelAboutTab';
import { ChannelMembersTab } from './ChannelMembersTab';
import { isChannelManager, leaveText } from './channelRules';
import { useChannelActions } from './useChannelActions';

export type ManagerTab = 'about' | 'members';

function ManagerBody({
  orgId,
  channel,
  tab,
  onTabChange,
  onLeave,
}: {
  orgId: string;
  channel: Channel;
  tab: ManagerTab;
  onTabChange: (tab: ManagerTab) => void;
  onLeave: () => void;
}) {
  const myId = useAppSelector(selectMyId);
  const membersQuery = chatApi.useListChannelMembersQuery({ orgId, channelId: channel.id });
  const members = membersQuery.data;
  const list = members ?? [];
  const membersStatus = members
    ? 'ready'
    : membersQuery.isError && !membersQuery.isFetching
      ? 'failed'
      : 'loading';
  return (
    <Tabs value={tab} onValueChange={(value) => onTabChange(value as ManagerTab)}>
      <TabsList className="mb-4">
        <TabsTrigger value="about">About</TabsTrigger>
        <TabsTrigger value="members">Members {members ? members.length : channel.member_count}</TabsTrigger>
      </TabsList>
      <TabsContent value="about">
        <ChannelAboutTab channel={channel} members={list} />
      </TabsContent>
      <TabsContent value="members">
        <ChannelMembersTab
          orgId={orgId}
          channel={channel}
          members={list}
          myId={myId}
          manager={isChannelManager(list, myId)}
          onLeave={onLeave}
          status={membersStatus}
          onRetry={() => void membersQuery.refetch()}
        />
      </TabsContent>
    </Tabs>
  );
}

/** The channel manager: About and Members, opened on the tab its trigger names. */
export function ChannelManagerDialog({
  orgId,
  channel,
  tab,
  onTabChange,
  open,
  onOpenChange,
}: {
  orgId: string;
  channel: Channel;
  tab: ManagerTab;
  onTabChange: (tab: ManagerTab) => void;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const [confirmLeave, setConfirmLeave] = useState(false);
  const { leave } = useChannelActions(orgId, channel);
  // The confirmation closes itself once the call has settled.
  const confirm = async () => {
    if (await leave()) onOpenChange(false);
  };
  return (
    <>
      <Dialog open={open} onOpenChange={onOpenChange}>
        <DialogContent>
          <DialogHeader title={channel.name ? `#${channel.name}` : 'Conversation'} />
          {open ? (
            <ManagerBody
              orgId={orgId}
              channel={channel}
              tab={tab}
              onTabChange={onTabChange}
              onLeave={() => setConfirmLeave(true)}
            />
          ) : null}
        </DialogContent>
      </Dialog>
      <ConfirmDialog
        open={confirmLeave}
        onOpenChange={setConfirmLeave}
        title="Leave channel"
        description={leaveText(channel)}
        confirmLabel="Leave channel"
        busyLabel="Leaving…"
        onConfirm={confirm}
      />
    </>
  );
}
