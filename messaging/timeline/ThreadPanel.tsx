// The replies of one message, in a column beside the timeline: the parent as the channel's list has
// it now (its edits, reactions and pin follow), then every reply oldest first (threads are not
// paged), then the user's unsent replies.
import { X } from 'lucide-react';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { chatApi } from '../../core/chatApi';
import { compareOldestFirst } from '../../core/messageOrder';
import type { Message } from '../../core/records';
import { useAppSelector } from '../../state/hooks';
import { selectMyId } from '../../state/selectors';
import { MessageRow, type MessageRowProps } from '../message/MessageRow';
import { PendingMessageRow } from './timelinePendingRow';
import { PlaceholderRows } from './timelinePlaceholders';
import { useChannelOutbox } from './timelineOutbox';
import { replyCountText, selectPendingEntries, THREAD_PLACEHOLDER_ROWS } from './timelineRules';

export interface ThreadPanelProps {
  orgId: string;
  channelId: string;
  /** The parent message, as it was when the thread was opened (the list's copy wins while it has one). */
  parent: Message;
  onClose: () => void;
  onOpenProfile?: (userId: string) => void;
  onOpenCodeSession?: (sessionId: string) => void;
  actions?: MessageRowProps['actions'];
  /** The reply composer, bound to this channel and parent, placeholder "Reply…". */
  composer?: ReactNode;
}

/**
 * The parent as the channel's cached list has it now; `gone` once the list, having held it, no longer
 * does (it was deleted).
 */
function useLiveParent(
  orgId: string,
  channelId: string,
  opened: Message,
): { parent: Message; gone: boolean } {
  const live = useAppSelector((state) =>
    chatApi.endpoints.listMessages
      .select({ orgId, channelId })(state)
      .data?.items.find((m) => m.id === opened.id),
  );
  const [seen, setSeen] = useState(false);
  if (live && !seen) setSeen(true);
  return { parent: live ?? opened, gone: seen && !live };
}

export function ThreadPanel({
  orgId,
  channelId,
  parent: opened,
  onClose,
  onOpenProfile,
  onOpenCodeSession,
  actions,
  composer,
}: ThreadPanelProps) {
  const myId = useAppSelector(selectMyId);
  const { parent, gone } = useLiveParent(orgId, channelId, opened);
  // A deleted parent takes its thread with it.
  useEffect(() => {
    if (gone) onClose();
  }, [gone, onClose]);
  const thread = chatApi.useGetThreadQuery({ orgId, channelId, messageId: parent.id });
  const members = chatApi.useListChannelMembersQuery({ orgId, channelId }).data;
  const outbox = useChannelOutbox(channelId);
  const replies = useMemo(() => [...(thread.data ?? [])].sort(compareOldestFirst), [thread.data]);
  const pending = useMemo(
    () => selectPendingEntries(outbox, replies, parent.id),
    [outbox, replies, parent.id],
  );

  return (
    <aside
      data-thread-panel={parent.id}
      className="flex w-96 shrink-0 flex-col border-l bg-background"
      aria-label="Thread"
    >
      <header className="flex h-14 shrink-0 items-center justify-between border-b px-4">
        <div className="min-w-0">
          <h2 className="text-sm font-semibold">Thread</h2>
          {thread.data ? (
            <p className="text-xs text-muted-foreground">{replyCountText(replies.length)}</p>
          ) : null}
        </div>
        <button
          type="button"
          aria-label="Close thread"
          title="Close thread"
          onClick={onClose}
          className="inline-flex h-8 w-8 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground"
        >
          <X className="h-4 w-4" aria-hidden />
        </button>
      </header>

      <div className="min-h-0 flex-1 overflow-y-auto pb-3">
        <div className="border-b pb-2">
          <MessageRow
            message={parent}
            orgId={orgId}
            channelId={channelId}
            members={members}
            myId={myId}
            onOpenProfile={onOpenProfile}
            onOpenCodeSession={onOpenCodeSession}
            showThreadSummary={false}
            actions={actions}
          />
        </div>
        {thread.isLoading && !thread.data ? (
          <PlaceholderRows count={THREAD_PLACEHOLDER_ROWS} />
        ) : thread.data && replies.length === 0 && pending.length === 0 ? (
          <p className="px-4 py-6 text-center text-sm text-muted-foreground">No replies yet.</p>
        ) : (
          <>
            {replies.map((reply) => (
              <MessageRow
                key={reply.id}
                message={reply}
                orgId={orgId}
                channelId={channelId}
                members={members}
                myId={myId}
                onOpenProfile={onOpenProfile}
                onOpenCodeSession={onOpenCodeSession}
                actions={actions}
              />
            ))}
            {pending.map((entry) => (
              <PendingMessageRow key={entry.client_msg_id} entry={entry} />
            ))}
          </>
        )}
      </div>

      {/* The reply composer goes here. */}
      {composer ? <div className="shrink-0 border-t p-3">{composer}</div> : null}
    </aside>
  );
}
