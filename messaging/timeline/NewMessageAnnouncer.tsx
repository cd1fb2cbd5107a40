import { useEffect, useRef, useState } from 'react';
import type { Message } from '../../core/records';

/** What a screen reader says for a message that arrived in the open channel. */
export function announcementFor(message: Pick<Message, 'author_name' | 'body'>): string {
  return `${message.author_name?.trim() || 'Someone'}: ${message.body}`;
}

/**
 * The one polite live region of a channel's timeline: it speaks a message that arrives from someone
 * else while the channel is open, and nothing for the first page, older pages, edits or deletions.
 */
export function NewMessageAnnouncer({ newest, myId }: { newest: Message | undefined; myId: string | null }) {
  const [text, setText] = useState('');
  const seen = useRef<Message | undefined>(newest);
  useEffect(() => {
    const before = seen.current;
    seen.current = newest;
    if (!newest || !before || newest.id === before.id) return;
    if (newest.created_at <= before.created_at || newest.author_id === myId) return;
    setText(announcementFor(newest));
  }, [newest, myId]);
  return (
    <div role="status" aria-live="polite" className="sr-only" data-new-message-announcer>
      {text}
    </div>
  );
}
