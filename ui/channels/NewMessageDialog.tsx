import { useState } from 'react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import type { OrgMember } from '../../core/records';
import { Button } from '../../kit/components/Button';
import { Dialog, DialogContent, DialogHeader } from '../../kit/components/Dialog';
import { toast } from '../../kit/toast';
import { useAppSelector } from '../../state/hooks';
import { selectMyId } from '../../state/selectors';
import { MemberPickList } from './MemberPickList';

/** The signed-in user first (when listed), then everyone else in the list's order. */
export function meFirst(members: readonly OrgMember[], myId: string | null): OrgMember[] {
  const me = members.find((member) => member.user_id === myId);
  return me ? [me, ...members.filter((member) => member !== me)] : [...members];
}

export function startLabel(count: number, busy: boolean): string {
  if (busy) return 'Starting…';
  return count > 1 ? 'Start group DM' : 'Start conversation';
}

function People({
  orgId,
  selected,
  onToggle,
}: {
  orgId: string;
  selected: ReadonlySet<string>;
  onToggle: (userId: string) => void;
}) {
  const myId = useAppSelector(selectMyId);
  const members = chatApi.useListOrgMembersQuery({ orgId }).data ?? [];
  return (
    <MemberPickList
      members={meFirst(members, myId)}
      label="People"
      selected={selected}
      onToggle={onToggle}
      myId={myId}
      showPresence
      className="h-72"
    />
  );
}

/** "New message": one person for a DM, several for a group DM; the service reuses a conversation. */
export function NewMessageDialog({
  orgId,
  open,
  onOpenChange,
}: {
  orgId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const navigate = useNavigate();
  const [createDM, creation] = chatApi.useCreateDMMutation();
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());

  const toggle = (userId: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (!next.delete(userId)) next.add(userId);
      return next;
    });

  const start = async () => {
    const outcome = await createDM({ orgId, member_ids: [...selected] });
    if (outcome.error !== undefined || !outcome.data) {
      toast.error("Couldn't start that conversation.");
      return;
    }
    onOpenChange(false);
    setSelected(new Set());
    navigate(`/chat/${outcome.data.id}`);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader
          title="New message"
          description="Pick one person for a DM, or several for a group DM."
        />
        {open ? <People orgId={orgId} selected={selected} onToggle={toggle} /> : null}
        <div className="flex justify-end">
          <Button disabled={selected.size === 0 || creation.isLoading} onClick={() => void start()}>
            {startLabel(selected.size, creation.isLoading)}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
