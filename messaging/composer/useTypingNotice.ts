// Typing notices from one composer: at most one per 2500 ms, through the realtime connection.
import { useCallback, useEffect, useRef } from 'react';
import { useRealtime } from '../realtimeProvider';
import { typingNoticeDue } from './composerRules';

/** The callback to run on every change of the content. */
export function useTypingNotice(channelId: string, parentMessageId: string | null): () => void {
  const { sendTyping } = useRealtime();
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
