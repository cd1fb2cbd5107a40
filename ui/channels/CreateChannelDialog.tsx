import { useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { failureText } from '../../core/failureText';
import { Button } from '../../kit/components/Button';
import { Dialog, DialogContent, DialogHeader } from '../../kit/components/Dialog';
import { Input, Label } from '../../kit/components/Input';
import { Switch } from '../../kit/components/Switch';
import { cn } from '../../kit/cn';
import { toast } from '../../kit/toast';
import { useAppSelector } from '../../state/hooks';
import { selectMyId } from '../../state/selectors';
import { ChannelEmojiPicker } from './ChannelEmojiPicker';
import { ChannelIconField, NO_ICON, releaseIcon, type IconChoice } from './ChannelIconField';
import { createChannelFields, isValidChannelName, normalizeChannelName } from './channelRules';
import { MemberPickList } from './MemberPickList';

/** The organisation's members but the user; loaded only while the private switch shows them. */
function PrivateMembers({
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
    <div className="space-y-1.5">
      <span className="text-[0.8125rem] font-medium">Add members (optional)</span>
      <MemberPickList
        members={members.filter((member) => member.user_id !== myId)}
        label="Members to add"
        selected={selected}
        onToggle={onToggle}
        className="h-40"
      />
    </div>
  );
}

/**
 * "Create a channel". What was typed stays for the next opening until a channel is created; the
 * dialog is kept by its trigger so that closing it keeps the input.
 */
export function CreateChannelDialog({
  orgId,
  open,
  onOpenChange,
}: {
  orgId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const navigate = useNavigate();
  const [createChannel] = chatApi.useCreateChannelMutation();
  const [uploadChannelIcon] = chatApi.useUploadChannelIconMutation();
  const [name, setName] = useState('');
  const [topic, setTopic] = useState('');
  const [isPrivate, setPrivate] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [icon, setIcon] = useState<IconChoice>(NO_ICON);
  const [busy, setBusy] = useState(false);
  const valid = isValidChannelName(name);
  const broken = name !== '' && !valid;

  const chooseIcon = (next: IconChoice) => {
    if (next.preview !== icon.preview) releaseIcon(icon);
    setIcon(next);
  };

  const reset = () => {
    setName('');
    setTopic('');
    setPrivate(false);
    setSelected(new Set());
    chooseIcon(NO_ICON);
  };

  const toggle = (userId: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (!next.delete(userId)) next.add(userId);
      return next;
    });

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!valid || busy) return;
    setBusy(true);
    const created = await createChannel({
      orgId,
      ...createChannelFields({ name, topic, isPrivate, memberIds: [...selected], iconEmoji: icon.emoji }),
    });
    if (created.error !== undefined || !created.data) {
      setBusy(false);
      toast.error(failureText(created.error, "Couldn't create that channel."));
      return;
    }
    const channel = created.data;
    if (icon.file) {
      const upload = await uploadChannelIcon({ orgId, channelId: channel.id, file: icon.file });
      if (upload.error !== undefined) toast.error('Channel created, but the icon upload failed.');
    }
    setBusy(false);
    toast.success(`#${channel.name} created.`);
    onOpenChange(false);
    reset();
    navigate(`/chat/${channel.id}`);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader
          title="Create a channel"
          description="Channels are where your team communicates around a topic."
        />
        <form onSubmit={submit} className="space-y-4">
          <div className="space-y-1.5">
            <Label htmlFor="channel-name">Name</Label>
            <Input
              id="channel-name"
              autoFocus
              required
              autoComplete="off"
              placeholder="e.g. launch-planning"
              value={name}
              aria-invalid={broken || undefined}
              aria-describedby="channel-name-hint"
              className={cn(broken && 'border-destructive focus-visible:ring-destructive')}
              onChange={(event) => setName(normalizeChannelName(event.target.value))}
            />
            <p
              id="channel-name-hint"
              className={cn('text-xs', broken ? 'text-destructive' : 'text-muted-foreground')}
            >
              Lowercase letters, digits and hyphens. Must start with a letter.
            </p>
          </div>
          <ChannelIconField
            value={icon}
            onChange={chooseIcon}
            emojiPicker={(trigger, onPick) => <ChannelEmojiPicker trigger={trigger} onPick={onPick} />}
          />
          <div className="space-y-1.5">
            <Label htmlFor="channel-topic">Topic (optional)</Label>
            <textarea
              id="channel-topic"
              rows={2}
              placeholder="What's this channel about?"
              value={topic}
              onChange={(event) => setTopic(event.target.value)}
              className="flex w-full resize-none rounded border border-input bg-transparent px-3 py-2 text-sm shadow-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            />
          </div>
          <label className="flex items-center gap-3 rounded border p-3">
            <span className="min-w-0 flex-1">
              <span className="block text-sm font-medium">Make private</span>
              <span className="block text-xs text-muted-foreground">
                Only invited members can view it. Public channels include everyone in the org automatically.
              </span>
            </span>
            <Switch checked={isPrivate} onCheckedChange={setPrivate} aria-label="Make private" />
          </label>
          {open && isPrivate ? <PrivateMembers orgId={orgId} selected={selected} onToggle={toggle} /> : null}
          <div className="flex justify-end">
            <Button type="submit" disabled={busy || !valid}>
              {busy ? 'Creating…' : 'Create channel'}
            </Button>
          </div>
        </form>
      </DialogContent>
    </Dialog>
  );
}
