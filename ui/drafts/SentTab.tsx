import { Send } from 'lucide-react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import type { MessageHit } from '../../core/records';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { EmptyState } from '../views/EmptyState';
import { dayHeading, messagePath, timeOfDay } from '../views/viewRules';
import { groupByDay, sentPreview } from './draftsRules';
import { useRowLead } from './RowLead';

function SentRow({ orgId, hit }: { orgId: string; hit: MessageHit }) {
  const navigate = useNavigate();
  const { message } = hit;
  const { picture, title } = useRowLead(orgId, {
    channelId: message.channel_id,
    type: hit.channel_type,
    name: hit.channel_name,
    inThread: !!message.parent_message_id,
  });
  return (
    <li>
      <button
        type="button"
        onClick={() => navigate(messagePath(message))}
        className="flex w-full items-center gap-3 rounded-lg px-3 py-2.5 text-left hover:bg-accent"
      >
        {picture}
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium">{title}</span>
          <span className="block truncate text-sm text-muted-foreground">{sentPreview(hit)}</span>
        </span>
        <time dateTime={message.created_at} className="shrink-0 text-xs text-muted-foreground">
          {timeOfDay(message.created_at)}
        </time>
      </button>
    </li>
  );
}

export function SentTab({ orgId }: { orgId: string }) {
  const sent = chatApi.useListSentMessagesQuery({ orgId });
  if (sent.isLoading) return <CenteredSpinner size={20} />;
  const hits = sent.isError ? [] : (sent.data ?? []);
  if (hits.length === 0) {
    return (
      <EmptyState icon={<Send />} title="Nothing sent yet" text="Messages you send will show up here." />
    );
  }
  return (
    <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4">
      <div className="mx-auto max-w-4xl space-y-5">
        {groupByDay(hits).map((group) => (
          <section key={group.day}>
            <h2 className="mb-1 px-3 text-xs font-semibold uppercase tracking-wider text-muted-foreground">
              {dayHeading(group.day)}
            </h2>
            <ul>
              {group.hits.map((hit) => (
                <SentRow key={hit.message.id} orgId={orgId} hit={hit} />
              ))}
            </ul>
          </section>
        ))}
      </div>
    </div>
  );
}
