// The line under a message with replies: who replied, how many replies and when the last one came.
import { MessagesSquare } from 'lucide-react';
import { useMemo, useState } from 'react';
import { chatApi } from '../../core/chatApi';
import type { Message } from '../../core/records';
import { Avatar } from '../../kit/pieces/Avatar';
import {
  lastReplyText,
  replyCountText,
  THREAD_SUMMARY_AVATARS,
  threadAuthorIds,
} from '../timeline/timelineRules';

export function ThreadSummary({
  orgId,
  channelId,
  message,
  onOpen,
}: {
  orgId: string;
  channelId: string;
  message: Message;
  onOpen?: (message: Message) => void;
}) {
  const { data: replies } = chatApi.useGetThreadQuery({ orgId, channelId, messageId: message.id });
  const [hovered, setHovered] = useState(false);

  const authors = useMemo(() => {
    const list = replies ?? [];
    return threadAuthorIds(list).map((id) => {
      const reply = list.find((r) => r.author_id === id)!;
      return { id, name: reply.author_name?.trim() || '?', image: reply.author_image ?? null };
    });
  }, [replies]);
  const shown = authors.slice(0, THREAD_SUMMARY_AVATARS);
  const others = authors.length - shown.length;

  return (
    <button
      type="button"
      data-thread-summary={message.id}
      onClick={() => onOpen?.(message)}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      className="mt-1 flex max-w-full items-center gap-2 rounded-md border border-transparent px-1 py-0.5 text-xs hover:border-border hover:bg-card"
    >
      {shown.length > 0 ? (
        <span className="flex items-center">
          {shown.map((author, index) => (
            <Avatar
              key={author.id}
              name={author.name}
              image={author.image}
              size="xs"
              className={
                index > 0
                  ? '-ml-1.5 rounded-full ring-2 ring-background'
                  : 'rounded-full ring-2 ring-background'
              }
            />
          ))}
          {others > 0 ? <span className="ml-1 text-muted-foreground">+{others}</span> : null}
        </span>
      ) : (
        <MessagesSquare className="h-4 w-4 text-link" aria-hidden />
      )}
      <span className="font-semibold text-link">{replyCountText(message.reply_count)}</span>
      {hovered ? (
        <span className="truncate text-muted-foreground">View thread</span>
      ) : message.thread_last_reply_at ? (
        <span className="truncate text-muted-foreground">{lastReplyText(message.thread_last_reply_at)}</span>
      ) : null}
    </button>
  );
}
