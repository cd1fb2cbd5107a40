import { Copy, X } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { chatApi } from '../../core/chatApi';
import { failureText } from '../../core/failureText';
import { Button } from '../../kit/components/Button';
import { Dialog, DialogContent, DialogHeader } from '../../kit/components/Dialog';
import { Input, Label } from '../../kit/components/Input';
import { Select } from '../../kit/components/Select';
import { Tooltip } from '../../kit/components/Tooltip';
import { isDesktop } from '../../core/bridge';
import { toast } from '../../kit/toast';
import { defaultRoleId, invitableRoles, invitationLink } from './inviteRules';

function InviteForm({ orgId }: { orgId: string }) {
  const roles = chatApi.useListRolesQuery({ orgId });
  const invitations = chatApi.useListInvitationsQuery({ orgId });
  const [createInvitation, creation] = chatApi.useCreateInvitationMutation();
  const [cancelInvitation] = chatApi.useCancelInvitationMutation();
  const [email, setEmail] = useState('');
  const [chosenRoleId, setRoleId] = useState<string | undefined>(undefined);
  const offered = invitableRoles(roles.data ?? []);
  // Until the user picks one, "member" (or the first role offered) is chosen.
  const roleId = chosenRoleId ?? defaultRoleId(roles.data ?? []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!email.trim() || !roleId) return;
    const outcome = await createInvitation({ orgId, email: email.trim(), role_id: roleId });
    if (outcome.error !== undefined || !outcome.data) {
      toast.error(failureText(outcome.error, "Couldn't send that invitation."));
      return;
    }
    setEmail('');
    toast.success(`Invitation sent to ${outcome.data.email}.`);
  };

  const copyLink = async (token: string) => {
    try {
      await navigator.clipboard.writeText(invitationLink(token, isDesktop()));
      toast.success('Invite link copied.');
    } catch {
      toast.error("Couldn't copy the invite link.");
    }
  };

  const pending = invitations.data ?? [];
  return (
    <>
      <form onSubmit={submit} className="space-y-3">
        <div className="flex items-end gap-2">
          <div className="min-w-0 flex-1 space-y-1.5">
            <Label htmlFor="invite-email">Email</Label>
            <Input
              id="invite-email"
              type="email"
              required
              autoFocus
              placeholder="teammate@company.com"
              value={email}
              onChange={(event) => setEmail(event.target.value)}
            />
          </div>
          <div className="w-32 shrink-0 space-y-1.5">
            <Label htmlFor="invite-role">Role</Label>
            <Select
              id="invite-role"
              aria-label="Role"
              className="w-32"
              placeholder="Role"
              value={roleId}
              onValueChange={setRoleId}
              options={offered.map((role) => ({ value: role.id, label: role.name }))}
            />
          </div>
        </div>
        <Button type="submit" className="w-full" disabled={creation.isLoading || !email.trim() || !roleId}>
          {creation.isLoading ? 'Sending…' : 'Send invitation'}
        </Button>
      </form>
      {pending.length > 0 ? (
        <div className="space-y-2">
          <h3 className="text-sm font-medium">Pending invitations</h3>
          <ul className="h-40 space-y-1 overflow-y-auto rounded border p-1">
            {pending.map((invitation) => (
              <li key={invitation.id} className="flex items-center gap-2 rounded px-2 py-1.5 hover:bg-accent">
                <div className="min-w-0 flex-1">
                  <div className="truncate text-sm">{invitation.email}</div>
                  <div className="truncate text-xs text-muted-foreground">{invitation.role_name}</div>
                </div>
                {invitation.token ? (
                  <Tooltip content="Copy invite link">
                    <Button
                      variant="ghost"
                      size="icon-sm"
                      aria-label="Copy invite link"
                      onClick={() => void copyLink(invitation.token!)}
                    >
                      <Copy className="h-4 w-4" />
                    </Button>
                  </Tooltip>
                ) : null}
                <Tooltip content="Cancel invitation">
                  <Button
                    variant="ghost"
                    size="icon-sm"
                    aria-label="Cancel invitation"
                    onClick={() => void cancelInvitation({ orgId, invitationId: invitation.id })}
                  >
                    <X className="h-4 w-4" />
                  </Button>
                </Tooltip>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </>
  );
}

/** Invites people to the active workspace by e-mail and manages the pending invitations. */
export function InviteDialog({
  orgId,
  open,
  onOpenChange,
}: {
  orgId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader title="Invite people" description="Send an email invitation to join this workspace." />
        {open ? <InviteForm orgId={orgId} /> : null}
      </DialogContent>
    </Dialog>
  );
}
