// Typing notices from one composer: at most one per 2500 ms.
import { useCallback, useEffect, useRef } from 'react';
import { typingNoticeDue } from './composerRules';

/** The callback to run on every change of the content; it calls `sendTyping` when a notice is due. */
export function useTypingNotice(
  sendTyping: (channelId: string, threadId?: string | null) => void,
  channelId: string,
  parentMessageId: string | null,
): () => void {
  const lastSentAt = useRef(0);
  useEffect(() => {
    lastSentAt.current = 0;
  }, [channelId, parentMessageId]);
  return useCallback(() => {
    const now = Date.now();
    if (!typingNoticeDue(lastSentAt.current, now)) return;
    lastSentAt.current = now;
    sendTyping(channelId, parentMessageId);
  }, [channelId, parentMessageId, sendTyping]);
}
