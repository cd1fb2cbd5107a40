import { Users } from 'lucide-react';
import { useSearchParams } from 'react-router';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../kit/components/Tabs';
import { ViewHeader } from '../views/ViewHeader';
import { useWorkspaceOrgId } from '../workspace/context';
import { ChannelsTab } from './ChannelsTab';
import { PeopleTab } from './PeopleTab';

/** "/chat/directory": people and channels of the organisation; the tab lives in the address. */
export function DirectoryView() {
  const orgId = useWorkspaceOrgId();
  const [params, setParams] = useSearchParams();
  const tab = params.get('tab') === 'channels' ? 'channels' : 'people';
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <ViewHeader icon={<Users />} title="Directory" />
      <Tabs
        value={tab}
        onValueChange={(value) =>
          setParams(value === 'channels' ? { tab: 'channels' } : {}, { replace: true })
        }
        className="flex min-h-0 flex-1 flex-col"
      >
        <TabsList className="px-6 pt-2">
          <TabsTrigger value="people">People</TabsTrigger>
          <TabsTrigger value="channels">Channels</TabsTrigger>
        </TabsList>
        <TabsContent value={tab} className="flex min-h-0 flex-1 flex-col focus-visible:outline-none">
          {tab === 'channels' ? <ChannelsTab orgId={orgId} /> : <PeopleTab orgId={orgId} />}
        </TabsContent>
      </Tabs>
    </div>
  );
}
