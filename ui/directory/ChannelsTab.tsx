import { Check, Hash } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import type { Channel } from '../../core/records';
import { Button } from '../../kit/components/Button';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { rem } from '../../kit/cn';
import { ChannelIcon } from '../../kit/pieces/ChannelIcon';
import { toast } from '../../kit/toast';
import { useAppSelector } from '../../state/hooks';
import { selectMyId } from '../../state/selectors';
import { EmptyState } from '../views/EmptyState';
import { FacetMenu } from '../views/FacetMenu';
import { FilterBar } from '../views/FilterBar';
import { TypeGlyph } from '../views/TypeGlyph';
import {
  directoryChannels,
  filterChannels,
  joinedFacet,
  memberCountText,
  type JoinedFilter,
} from './directoryRules';

function ChannelTile({ channel }: { channel: Channel }) {
  return (
    <span
      className="flex shrink-0 items-center justify-center overflow-hidden rounded-md bg-muted"
      style={{ width: rem(36), height: rem(36) }}
    >
      {channel.icon_image ? (
        <ChannelIcon channel={channel} size={36} className="rounded-none" />
      ) : channel.icon_emoji ? (
        <ChannelIcon channel={channel} size={20} />
      ) : (
        <TypeGlyph type={channel.type} />
      )}
    </span>
  );
}

function ChannelRowItem({ orgId, channel, joined }: { orgId: string; channel: Channel; joined: boolean }) {
  const navigate = useNavigate();
  const myId = useAppSelector(selectMyId);
  const [addChannelMember, joining] = chatApi.useAddChannelMemberMutation();
  const about = channel.topic || channel.description;
  const join = async () => {
    const outcome = myId
      ? await addChannelMember({ orgId, channelId: channel.id, user_id: myId })
      : { error: 'signed out' };
    if (outcome.error !== undefined) {
      toast.error("Couldn't join that channel.");
      return;
    }
    navigate(`/chat/${channel.id}`);
  };
  return (
    <li className="flex items-center gap-3 rounded-lg px-3 py-2.5 hover:bg-accent">
      <ChannelTile channel={channel} />
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-medium">{channel.name}</div>
        <div className="flex min-w-0 items-center gap-1.5 text-xs text-muted-foreground">
          {joined ? (
            <>
              <span className="inline-flex shrink-0 items-center gap-1 text-success">
                <Check className="h-3 w-3" aria-hidden /> Joined
              </span>
              <span aria-hidden>·</span>
            </>
          ) : null}
          <span className="shrink-0">{memberCountText(channel.member_count)}</span>
          {about ? (
            <>
              <span aria-hidden>·</span>
              <span className="truncate">{about}</span>
            </>
          ) : null}
        </div>
      </div>
      {joined ? (
        <Button variant="outline" size="sm" onClick={() => navigate(`/chat/${channel.id}`)}>
          Open
        </Button>
      ) : (
        <Button size="sm" disabled={joining.isLoading} onClick={() => void join()}>
          {joining.isLoading ? 'Joining…' : 'Join'}
        </Button>
      )}
    </li>
  );
}

export function ChannelsTab({ orgId }: { orgId: string }) {
  const browse = chatApi.useBrowsePublicChannelsQuery({ orgId });
  const mine = chatApi.useListMyChannelsQuery({ orgId });
  const [query, setQuery] = useState('');
  const [joinedFilter, setJoinedFilter] = useState<JoinedFilter | null>(null);
  const listed = useMemo(
    () => directoryChannels(browse.data ?? [], mine.data ?? []),
    [browse.data, mine.data],
  );
  const joinedIds = useMemo(() => new Set((mine.data ?? []).map((channel) => channel.id)), [mine.data]);
  const shown = filterChannels(listed, query, joinedFilter, joinedIds);

  return (
    <>
      <FilterBar
        className="max-w-[59rem]"
        query={query}
        onQuery={setQuery}
        placeholder="Search for channels"
        filtered={!!query || joinedFilter !== null}
        onClear={() => {
          setQuery('');
          setJoinedFilter(null);
        }}
        facets={
          <FacetMenu
            label="All channels"
            options={joinedFacet(listed, joinedIds)}
            value={joinedFilter}
            onChange={(value) => setJoinedFilter(value as JoinedFilter | null)}
            clearLabel="Clear"
          />
        }
      />
      {browse.isLoading ? (
        <CenteredSpinner size={20} />
      ) : shown.length === 0 ? (
        <EmptyState icon={<Hash />} title="No channels match that" />
      ) : (
        <div className="min-h-0 flex-1 overflow-y-auto px-6 pb-6">
          <ul className="mx-auto max-w-4xl space-y-0.5">
            {shown.map((channel) => (
              <ChannelRowItem
                key={channel.id}
                orgId={orgId}
                channel={channel}
                joined={joinedIds.has(channel.id)}
              />
            ))}
          </ul>
        </div>
      )}
    </>
  );
}
