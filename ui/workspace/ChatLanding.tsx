import { MessagesSquare } from 'lucide-react';
import { useState } from 'react';
import { Navigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { Button } from '../../kit/components/Button';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { CreateChannelDialog } from '../channels/CreateChannelDialog';
import { useWorkspaceOrgId } from './context';
import { PageHeaderTools } from './PageHeaderTools';
import { newestChannel } from './channelListRules';

/** "/chat": the newest channel, or the empty page when there is none. */
export function ChatLanding() {
  const orgId = useWorkspaceOrgId();
  const channels = chatApi.useListMyChannelsQuery({ orgId });
  const [createOpen, setCreateOpen] = useState(false);
  if (channels.isLoading) return <CenteredSpinner size={20} />;
  const newest = newestChannel(channels.data ?? []);
  if (newest) return <Navigate to={`/chat/${newest.id}`} replace />;
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <header className="flex h-14 shrink-0 items-center justify-end border-b px-4">
        <PageHeaderTools />
      </header>
      <div className="flex flex-1 flex-col items-center justify-center gap-3 p-6 text-center">
        <span className="mb-1 flex h-12 w-12 items-center justify-center rounded-full bg-muted text-muted-foreground">
          <MessagesSquare className="h-6 w-6" />
        </span>
        <h1 className="text-lg font-semibold">No channels yet</h1>
        <p className="max-w-sm text-sm text-muted-foreground">
          Create your first channel to start chatting with your team.
        </p>
        <Button className="mt-2" onClick={() => setCreateOpen(true)}>
          Create a channel
        </Button>
      </div>
      <CreateChannelDialog orgId={orgId} open={createOpen} onOpenChange={setCreateOpen} />
    </div>
  );
}
