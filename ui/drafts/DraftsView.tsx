import { FileText } from 'lucide-react';
import { useState } from 'react';
import { chatApi } from '../../core/chatApi';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../kit/components/Tabs';
import { ViewHeader } from '../views/ViewHeader';
import { useWorkspaceOrgId } from '../workspace/context';
import { useOrgDrafts } from '../workspace/useDrafts';
import { DraftsTab } from './DraftsTab';
import { SentTab } from './SentTab';

/** "/chat/drafts": unsent drafts (from this device) and the messages the user sent. */
export function DraftsView() {
  const orgId = useWorkspaceOrgId();
  const drafts = useOrgDrafts(orgId);
  const channels = chatApi.useListMyChannelsQuery({ orgId }).data ?? [];
  const [tab, setTab] = useState<'drafts' | 'sent'>('drafts');
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <ViewHeader icon={<FileText />} title="Drafts & sent" />
      <Tabs
        value={tab}
        onValueChange={(value) => setTab(value as 'drafts' | 'sent')}
        className="flex min-h-0 flex-1 flex-col"
      >
        <TabsList className="px-6 pt-2">
          <TabsTrigger value="drafts">Drafts{drafts.length > 0 ? ` ${drafts.length}` : ''}</TabsTrigger>
          <TabsTrigger value="sent">Sent</TabsTrigger>
        </TabsList>
        <TabsContent value={tab} className="flex min-h-0 flex-1 flex-col focus-visible:outline-none">
          {tab === 'drafts' ? (
            <DraftsTab orgId={orgId} drafts={drafts} channels={channels} />
          ) : (
            <SentTab orgId={orgId} />
          )}
        </TabsContent>
      </Tabs>
    </div>
  );
}
