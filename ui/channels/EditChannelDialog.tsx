import { useState, type FormEvent } from 'react';
import { chatApi } from '../../core/chatApi';
import type { Channel } from '../../core/records';
import { Button } from '../../kit/components/Button';
import { Dialog, DialogContent, DialogHeader } from '../../kit/components/Dialog';
import { Input, Label } from '../../kit/components/Input';
import { toast } from '../../kit/toast';

export interface ChannelEdits {
  name: string;
  topic: string;
  description: string;
}

export const editsFrom = (channel: Channel): ChannelEdits => ({
  name: channel.name ?? '',
  topic: channel.topic ?? '',
  description: channel.description ?? '',
});

const areaClass =
  'flex w-full resize-none rounded border border-input bg-transparent px-3 py-2 text-sm shadow-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring';

/** "Edit #name": the name is sent as typed (the create dialog's name rule does not apply here). */
export function EditChannelDialog({
  orgId,
  channel,
  edits,
  onEditsChange,
  open,
  onOpenChange,
}: {
  orgId: string;
  channel: Channel;
  edits: ChannelEdits;
  onEditsChange: (edits: ChannelEdits) => void;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const [updateChannel] = chatApi.useUpdateChannelMutation();
  const [saving, setSaving] = useState(false);
  const set = (field: keyof ChannelEdits) => (value: string) => onEditsChange({ ...edits, [field]: value });

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setSaving(true);
    const outcome = await updateChannel({ orgId, channelId: channel.id, ...edits });
    setSaving(false);
    if (outcome.error !== undefined) {
      toast.error("Couldn't update that channel.");
      return;
    }
    onOpenChange(false);
    toast.success('Channel updated.');
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader title={`Edit #${channel.name ?? ''}`} />
        <form onSubmit={save} className="space-y-4">
          <div className="space-y-1.5">
            <Label htmlFor="edit-channel-name">Name</Label>
            <Input
              id="edit-channel-name"
              value={edits.name}
              onChange={(event) => set('name')(event.target.value)}
            />
          </div>
          <div className="space-y-1.5">
            <Label htmlFor="edit-channel-topic">Topic</Label>
            <Input
              id="edit-channel-topic"
              value={edits.topic}
              onChange={(event) => set('topic')(event.target.value)}
            />
          </div>
          <div className="space-y-1.5">
            <Label htmlFor="edit-channel-description">Description</Label>
            <textarea
              id="edit-channel-description"
              rows={3}
              value={edits.description}
              onChange={(event) => set('description')(event.target.value)}
              className={areaClass}
            />
          </div>
          <div className="flex justify-end">
            <Button type="submit" disabled={saving}>
              {saving ? 'Saving…' : 'Save changes'}
            </Button>
          </div>
        </form>
      </DialogContent>
    </Dialog>
  );
}
