// The card a slate token draws inside a message body: the slate's title and whether anyone is in it.
import { ArrowRight, FileCode2 } from 'lucide-react';
import { chatApi } from '../../core/chatApi';
import { cn } from '../../kit/cn';

export function MessageSlateCard({
  orgId,
  channelId,
  sessionId,
  onOpen,
}: {
  orgId: string;
  channelId: string;
  sessionId: string;
  /** Opens the slate; without it the card is dimmed and does nothing. */
  onOpen?: (sessionId: string) => void;
}) {
  const { data: slate } = chatApi.useGetCodeSessionQuery({ orgId, channelId, sessionId });
  const title = slate?.title?.trim() || 'Untitled';
  const archived = slate?.status === 'archived';
  const editing = slate && slate.active_connection_count > 0 ? slate.active_connection_count : 0;
  return (
    <button
      type="button"
      data-slate-card={sessionId}
      disabled={!onOpen}
      onClick={() => onOpen?.(sessionId)}
      className={cn(
        'my-1 inline-flex max-w-full items-center gap-2 rounded-md border bg-card px-2.5 py-1.5 text-left align-middle text-sm shadow-sm',
        onOpen ? 'hover:bg-accent' : 'cursor-default opacity-60',
      )}
    >
      <FileCode2 className="h-4 w-4 shrink-0 text-link" aria-hidden />
      <span className="truncate font-medium">{title}</span>
      {archived ? (
        <span className="rounded bg-muted px-1.5 text-xs text-muted-foreground">Archived</span>
      ) : editing > 0 ? (
        <span className="inline-flex items-center gap-1 text-xs text-muted-foreground">
          <span className="h-1.5 w-1.5 rounded-full bg-success" aria-hidden />
          {editing} editing
        </span>
      ) : (
        <span className="text-xs text-muted-foreground">Open</span>
      )}
      {onOpen ? <ArrowRight className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden /> : null}
    </button>
  );
}
