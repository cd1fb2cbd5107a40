// Above the composer: who is typing here, and (in the channel composer) who is working on a slate of
// the channel. The strip slides open when the first row appears and closed after the last one goes,
// showing the rows it had while it closes, and only then lets them go: a closed strip holds nothing
// that a screen reader or a search of the page would still find.
import { FilePen, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { ChannelMember } from '../../core/records';
import { cn } from '../../kit/cn';
import { useAppDispatch, useAppSelector } from '../../state/hooks';
import { clearSlateSession } from '../../state/presenceSlice';
import { slateActivity, typingText, type SlateActivity } from './composerRules';
import './composer.css';

interface Rows {
  typing: string | null;
  slates: SlateActivity[];
}

const NO_ROWS: Rows = { typing: null, slates: [] };
/** A little longer than the closing slide (composer.css). */
const CLOSING_MS = 250;

function TypingRow({ text }: { text: string }) {
  return (
    <div className="flex items-center gap-2 text-xs text-muted-foreground" data-typing-row>
      <span className="typing-dots" aria-hidden>
        <span />
        <span />
        <span />
      </span>
      <span>
        {text}
        <span className="typing-ellipsis" aria-hidden>
          <span>.</span>
          <span>.</span>
          <span>.</span>
        </span>
      </span>
    </div>
  );
}

function SlateRow({
  row,
  onOpen,
  onDismiss,
}: {
  row: SlateActivity;
  onOpen: () => void;
  onDismiss: () => void;
}) {
  return (
    <div
      className="flex items-center gap-1 text-xs text-muted-foreground"
      data-slate-activity={row.sessionId}
    >
      <button
        type="button"
        onClick={onOpen}
        className="flex min-w-0 items-center gap-2 rounded px-1 py-0.5 hover:bg-accent hover:text-foreground"
      >
        <FilePen className={cn('h-3.5 w-3.5 shrink-0', row.editing && 'slate-editing-icon')} aria-hidden />
        <span className="truncate">{row.text}</span>
      </button>
      <button
        type="button"
        aria-label="Dismiss"
        title="Dismiss"
        onClick={onDismiss}
        className="inline-flex h-5 w-5 shrink-0 items-center justify-center rounded hover:bg-accent hover:text-foreground"
      >
        <X className="h-3 w-3" aria-hidden />
      </button>
    </div>
  );
}

export function ActivityStrip({
  channelId,
  parentMessageId,
  members,
  myId,
  onOpenCodeSession,
}: {
  channelId: string;
  parentMessageId: string | null;
  members: readonly ChannelMember[] | undefined;
  myId: string | null;
  /** Given only to the channel composer: it enables the slate rows. */
  onOpenCodeSession?: (sessionId: string) => void;
}) {
  const dispatch = useAppDispatch();
  const typingIds = useAppSelector((state) =>
    parentMessageId
      ? state.presence.typingByThread[parentMessageId]
      : state.presence.typingByChannel[channelId],
  );
  const editing = useAppSelector((state) => state.presence.slateEditingByChannel[channelId]);
  const changes = useAppSelector((state) => state.presence.slateChangesByChannel[channelId]);

  const rows: Rows = {
    typing: typingText(typingIds, members, myId),
    slates: onOpenCodeSession ? slateActivity(editing, changes, members, myId) : [],
  };
  const open = !!rows.typing || rows.slates.length > 0;
  // While the strip closes it keeps showing the rows it had.
  const rowsKey = JSON.stringify(rows);
  const [kept, setKept] = useState({ key: rowsKey, rows });
  if (open && kept.key !== rowsKey) setKept({ key: rowsKey, rows });
  useEffect(() => {
    if (open) return;
    const timer = setTimeout(() => setKept({ key: JSON.stringify(NO_ROWS), rows: NO_ROWS }), CLOSING_MS);
    return () => clearTimeout(timer);
  }, [open]);
  const { typing, slates } = open ? rows : kept.rows;

  return (
    <div
      className={cn('activity-strip', open && 'activity-strip-open')}
      aria-live="polite"
      data-activity-strip={open ? 'open' : 'closed'}
    >
      <div className="flex flex-col gap-0.5 px-1 pb-1">
        {typing ? <TypingRow text={typing} /> : null}
        {slates.map((row) => (
          <SlateRow
            key={`${row.sessionId}-${row.text}`}
            row={row}
            onOpen={() => onOpenCodeSession?.(row.sessionId)}
            onDismiss={() => dispatch(clearSlateSession({ channelId, sessionId: row.sessionId }))}
          />
        ))}
      </div>
    </div>
  );
}
