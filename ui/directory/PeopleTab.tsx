import { useVirtualizer } from '@tanstack/react-virtual';
import { Users } from 'lucide-react';
import { useCallback, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import type { OrgMember } from '../../core/records';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { toast } from '../../kit/toast';
import { useAppSelector } from '../../state/hooks';
import { selectMyId, selectOnlineUserIds } from '../../state/selectors';
import { EmptyState } from '../views/EmptyState';
import { FacetMenu } from '../views/FacetMenu';
import { FilterBar } from '../views/FilterBar';
import {
  availabilityFacet,
  filterPeople,
  roleFacet,
  SORT_LABELS,
  sortPeople,
  type Availability,
  type PeopleSort,
} from './directoryRules';
import { PersonCard } from './PersonCard';
import { useGridColumns } from './useGridColumns';

const GRID_MAX_WIDTH = 1152;
const GAP = 12;

function useOnlineSet(): ReadonlySet<string> {
  const ids = useAppSelector(selectOnlineUserIds);
  return useMemo(() => new Set(ids), [ids]);
}

/** The members as a grid of cards; only the rows in view (and a few around them) are drawn. */
function PeopleGrid({
  orgId,
  members,
  myId,
}: {
  orgId: string;
  members: readonly OrgMember[];
  myId: string | null;
}) {
  const navigate = useNavigate();
  const [createDM] = chatApi.useCreateDMMutation();
  const [opening, setOpening] = useState<string | null>(null);
  const columns = useGridColumns();
  const scroller = useRef<HTMLDivElement>(null);
  const rows = Math.ceil(members.length / columns);
  // The virtualizer's functions are only used here, while rendering this grid.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    estimateSize: () => {
      const width = Math.min(scroller.current?.clientWidth ?? GRID_MAX_WIDTH, GRID_MAX_WIDTH);
      return (width - GAP * (columns - 1)) / columns + 56 + GAP;
    },
    overscan: 3,
  });

  const message = useCallback(
    async (member: OrgMember) => {
      setOpening(member.user_id);
      const outcome = await createDM({ orgId, member_ids: [member.user_id] });
      setOpening(null);
      if (outcome.error !== undefined || !outcome.data) {
        toast.error("Couldn't open that conversation.");
        return;
      }
      navigate(`/chat/${outcome.data.id}`);
    },
    [createDM, navigate, orgId],
  );

  return (
    <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto px-6 pb-6" data-testid="people-grid">
      <div
        className="relative mx-auto w-full"
        style={{ maxWidth: GRID_MAX_WIDTH, height: virtualizer.getTotalSize() }}
      >
        {virtualizer.getVirtualItems().map((row) => (
          <div
            key={row.key}
            data-index={row.index}
            ref={virtualizer.measureElement}
            className="absolute left-0 top-0 grid w-full"
            style={{
              transform: `translateY(${row.start}px)`,
              gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
              gap: GAP,
              paddingBottom: GAP,
            }}
          >
            {members.slice(row.index * columns, row.index * columns + columns).map((member) => (
              <PersonCard
                key={member.user_id}
                member={member}
                mine={member.user_id === myId}
                busy={opening === member.user_id}
                onMessage={message}
              />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}

export function PeopleTab({ orgId }: { orgId: string }) {
  const myId = useAppSelector(selectMyId);
  const online = useOnlineSet();
  const members = chatApi.useListOrgMembersQuery({ orgId });
  const [query, setQuery] = useState('');
  const [role, setRole] = useState<string | null>(null);
  const [availability, setAvailability] = useState<Availability | null>(null);
  const [sort, setSort] = useState<PeopleSort>('recommended');
  const all = useMemo(() => members.data ?? [], [members.data]);
  const shown = useMemo(
    () => sortPeople(filterPeople(all, { query, role, availability }, online), sort, myId, online),
    [all, query, role, availability, online, sort, myId],
  );

  const sortOptions = (Object.keys(SORT_LABELS) as PeopleSort[]).map((value) => ({
    value,
    label: SORT_LABELS[value],
    count: all.length,
  }));
  return (
    <>
      <FilterBar
        className="max-w-[73.5rem]"
        query={query}
        onQuery={setQuery}
        placeholder="Search for people"
        filtered={!!query || role !== null || availability !== null}
        onClear={() => {
          setQuery('');
          setRole(null);
          setAvailability(null);
        }}
        facets={
          <>
            <FacetMenu
              label="Role"
              options={roleFacet(all)}
              value={role}
              onChange={setRole}
              clearLabel="Clear"
            />
            <FacetMenu
              label="Availability"
              options={availabilityFacet(all, online)}
              value={availability}
              onChange={(value) => setAvailability(value as Availability | null)}
              clearLabel="Clear"
            />
          </>
        }
        sort={
          <FacetMenu
            label={SORT_LABELS.recommended}
            options={sortOptions}
            value={sort === 'recommended' ? null : sort}
            onChange={(value) => setSort((value as PeopleSort | null) ?? 'recommended')}
            clearLabel="Clear"
            align="end"
          />
        }
      />
      {members.isLoading ? (
        <CenteredSpinner size={20} />
      ) : shown.length === 0 ? (
        <EmptyState icon={<Users />} title="No people match that" />
      ) : (
        <PeopleGrid orgId={orgId} members={shown} myId={myId} />
      )}
    </>
  );
}
