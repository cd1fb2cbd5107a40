import { Copy } from 'lucide-react';
import type { ReactNode } from 'react';
import type { Channel, ChannelMember } from '../../core/records';
import { Avatar } from '../../kit/pieces/Avatar';
import { toast } from '../../kit/toast';
import { createdDate, memberName } from './channelRules';

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="space-y-0.5 px-3 py-2.5">
      <div className="text-xs font-medium text-muted-foreground">{label}</div>
      <div className="text-sm">{children}</div>
    </div>
  );
}

async function copyId(id: string) {
  try {
    await navigator.clipboard.writeText(id);
    toast.success('Channel ID copied.');
  } catch {
    // Nothing was copied; the id stays readable on the button.
  }
}

export function ChannelAboutTab({
  channel,
  members,
}: {
  channel: Channel;
  members: readonly ChannelMember[];
}) {
  const owner = members.find((member) => member.role === 'owner');
  return (
    <div className="space-y-3">
      <div className="divide-y rounded border">
        <Row label="Topic">{channel.topic || 'Add a topic'}</Row>
        <Row label="Description">{channel.description || "This channel doesn't have a description yet."}</Row>
        {owner ? (
          <Row label="Managed by">
            <span className="inline-flex items-center gap-2">
              <Avatar name={memberName(owner) || '?'} image={owner.image} size="xs" decorative />
              {memberName(owner)}
            </span>
          </Row>
        ) : null}
        <Row label="Created">{createdDate(channel.created_at)}</Row>
      </div>
      <button
        type="button"
        onClick={() => void copyId(channel.id)}
        className="inline-flex max-w-full items-center gap-1.5 rounded px-2 py-1 text-xs text-muted-foreground hover:bg-accent hover:text-foreground"
      >
        <span className="shrink-0">Channel ID: </span>
        <span className="truncate font-mono">{channel.id}</span>
        <Copy className="h-3.5 w-3.5 shrink-0" aria-hidden />
      </button>
    </div>
  );
}
