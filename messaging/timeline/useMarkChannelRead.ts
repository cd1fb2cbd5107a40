import { useEffect } from 'react';
import { chatApi } from '../../core/chatApi';

/**
 * Marks the channel read up to `newestId` whenever that changes, while the platform is online. Used
 * by whatever shows the channel's newest messages (the timeline, or the channel page while a slate
 * covers it), so that what arrives in an open channel never collects as unread.
 */
export function useMarkChannelRead(orgId: string, channelId: string, newestId: string | undefined): void {
  const [markChannelRead] = chatApi.useMarkChannelReadMutation();
  useEffect(() => {
    if (!newestId || (typeof navigator !== 'undefined' && navigator.onLine === false)) return;
    void markChannelRead({ orgId, channelId, message_id: newestId });
  }, [channelId, markChannelRead, newestId, orgId]);
}
