import { PencilLine, SendHorizontal, Trash2 } from 'lucide-react';
import { useNavigate } from 'react-router';
import type { Channel, Draft } from '../../core/records';
import { Button } from '../../kit/components/Button';
import { Tooltip } from '../../kit/components/Tooltip';
import { enqueueMessage } from '../../messaging/outbox/outbox';
import { toast } from '../../kit/toast';
import { discardDraft } from '../../state/drafts';
import { EmptyState } from '../views/EmptyState';
import { plainPreview, timeOfDay } from '../views/viewRules';
import { useRowLead } from './RowLead';

const hoverAction =
  'opacity-0 focus-visible:opacity-100 group-focus-within:opacity-100 group-hover:opacity-100';

/**
 * Sends a draft as it stands: the outbox stores it first (so it is never lost), then the draft goes.
 * When the outbox cannot store it, the draft stays.
 */
async function sendDraft(orgId: string, draft: Draft): Promise<void> {
  try {
    await enqueueMessage({
      orgId,
      channelId: draft.channel_id,
      parentMessageId: draft.parent_message_id,
      body: draft.body,
    });
  } catch {
    toast.error("Couldn't send that draft.");
    return;
  }
  await discardDraft(draft.channel_id, draft.parent_message_id);
}

function DraftCard({ orgId, draft, channel }: { orgId: string; draft: Draft; channel: Channel | undefined }) {
  const navigate = useNavigate();
  const { picture, title } = useRowLead(orgId, {
    channelId: draft.channel_id,
    type: channel?.type,
    name: channel?.name,
    inThread: !!draft.parent_message_id,
  });
  return (
    <li
      data-draft-id={draft.id}
      className="group flex items-center gap-1 rounded-lg border pr-2 focus-within:bg-accent hover:bg-accent"
    >
      <button
        type="button"
        onClick={() => navigate(`/chat/${draft.channel_id}`)}
        className="flex min-w-0 flex-1 items-center gap-3 rounded-lg px-3 py-2.5 text-left focus-visible:outline-none"
      >
        {picture}
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium">{title}</span>
          <span className="block truncate text-sm text-muted-foreground">{plainPreview(draft.body)}</span>
        </span>
        <time dateTime={draft.updated_at} className="shrink-0 text-xs text-muted-foreground">
          {timeOfDay(draft.updated_at)}
        </time>
      </button>
      <Tooltip content="Send now">
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label="Send now"
          className={hoverAction}
          onClick={() => void sendDraft(orgId, draft)}
        >
          <SendHorizontal className="h-4 w-4" />
        </Button>
      </Tooltip>
      <Tooltip content="Discard draft">
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label="Discard draft"
          className={hoverAction}
          onClick={() => void discardDraft(draft.channel_id, draft.parent_message_id)}
        >
          <Trash2 className="h-4 w-4" />
        </Button>
      </Tooltip>
    </li>
  );
}

export function DraftsTab({
  orgId,
  drafts,
  channels,
}: {
  orgId: string;
  drafts: readonly Draft[];
  channels: readonly Channel[];
}) {
  if (drafts.length === 0) {
    return (
      <EmptyState
        icon={<PencilLine />}
        title="Draft messages to send when you're ready"
        text="Start typing a message anywhere and it's saved here automatically. Come back, re-read, revise, and send whenever you'd like."
      />
    );
  }
  const byId = new Map(channels.map((channel) => [channel.id, channel]));
  return (
    <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4">
      <ul className="mx-auto max-w-4xl space-y-2">
        {drafts.map((draft) => (
          <DraftCard key={draft.id} orgId={orgId} draft={draft} channel={byId.get(draft.channel_id)} />
        ))}
      </ul>
    </div>
  );
}
