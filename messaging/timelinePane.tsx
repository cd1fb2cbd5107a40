// The message side of a channel page: the timeline and, beside it, at most one side panel (a thread
// or a profile opened from a message). Opening a thread closes the profile and the other way round;
// both reset when the channel changes.
import { useCallback, useState } from 'react';
import type { Message } from '../core/records';
import { ProfilePanel } from '../ui/workspace/ProfilePanel';
import { MessageTimeline } from './MessageTimeline';
import { ThreadPanel } from './ThreadPanel';

export interface ChannelMessagesProps {
  orgId: string;
  channelId: string;
  unreadCountOnOpen: number;
  highlightMessageId: string | null;
  onOpenCodeSession?: (sessionId: string) => void;
}

export function ChannelMessages(props: ChannelMessagesProps) {
  return <ChannelMessagesView key={`${props.orgId}:${props.channelId}`} {...props} />;
}

function ChannelMessagesView({
  orgId,
  channelId,
  unreadCountOnOpen,
  highlightMessageId,
  onOpenCodeSession,
}: ChannelMessagesProps) {
  const [threadParent, setThreadParent] = useState<Message | null>(null);
  const [profileUserId, setProfileUserId] = useState<string | null>(null);

  const openThread = useCallback((message: Message) => {
    setThreadParent(message);
    setProfileUserId(null);
  }, []);
  const openProfile = useCallback((userId: string) => {
    setProfileUserId(userId);
    setThreadParent(null);
  }, []);

  return (
    <div className="flex min-h-0 flex-1">
      <div className="flex min-w-0 flex-1 flex-col">
        <MessageTimeline
          orgId={orgId}
          channelId={channelId}
          unreadCountOnOpen={unreadCountOnOpen}
          highlightMessageId={highlightMessageId}
          onOpenThread={openThread}
          onOpenProfile={openProfile}
          onOpenCodeSession={onOpenCodeSession}
        />
      </div>
      {threadParent ? (
        <ThreadPanel
          key={threadParent.id}
          orgId={orgId}
          channelId={channelId}
          parent={threadParent}
          onClose={() => setThreadParent(null)}
          onOpenProfile={openProfile}
          onOpenCodeSession={onOpenCodeSession}
        />
      ) : profileUserId ? (
        <ProfilePanel
          orgId={orgId}
          channelId={channelId}
          userId={profileUserId}
          onClose={() => setProfileUserId(null)}
        />
      ) : null}
    </div>
  );
}
