import { useVirtualizer } from '@tanstack/react-virtual';
import { Users } from 'lucide-react';
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import type { OrgMember } from '../../core/records';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { rem } from '../../kit/cn';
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

const GRID_MAX_WIDTH_PX = 1152;
const GAP_PX = 12;
/**
 * A card's height beyond its column's width: the square picture is the column less the card's
 * 12 px of padding, and below it come the two 6 px gaps and the 20 px and 16 px lines of text.
 */
const CARD_EXTRA_PX = -12 + 12 + 12 + 20 + 16;

function useOnlineSet(): ReadonlySet<string> {
  const ids = useAppSelector(selectOnlineUserIds);
  return useMemo(() => new Set(ids), [ids]);
}

/** The width of an element and the root text size, kept current while the element is shown. */
function useBoxWidth(element: RefObject<HTMLElement | null>) {
  const [box, setBox] = useState({ width: 0, remPx: 16 });
  useLayoutEffect(() => {
    const target = element.current;
    if (!target) return;
    const measure = () =>
      setBox({
        width: target.clientWidth,
        remPx: parseFloat(getComputedStyle(document.documentElement).fontSize) || 16,
      });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(target);
    return () => observer.disconnect();
  }, [element]);
  return box;
}

/**
 * The members as a grid of cards; only the rows in view (and a couple around them) are drawn. A
 * card's height follows from the column width (a square picture and two lines of text), so rows
 * are placed without measuring them.
 */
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
  const grid = useRef<HTMLDivElement>(null);
  const { width, remPx } = useBoxWidth(grid);
  const gap = (GAP_PX / 16) * remPx;
  const columnWidth = (width - gap * (columns - 1)) / columns;
  const rowHeight = Math.max(1, columnWidth + (CARD_EXTRA_PX / 16) * remPx + gap);
  // The virtualizer's functions are only used here, while rendering this grid.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: Math.ceil(members.length / columns),
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan: 2,
  });
  useLayoutEffect(() => virtualizer.measure(), [virtualizer, rowHeight]);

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
        ref={grid}
        className="relative mx-auto w-full"
        style={{ maxWidth: rem(GRID_MAX_WIDTH_PX), height: virtualizer.getTotalSize() }}
      >
        {width > 0
          ? virtualizer.getVirtualItems().map((row) => (
              <div
                key={row.key}
                className="absolute left-0 top-0 grid w-full"
                style={{
                  transform: `translateY(${row.start}px)`,
                  height: rowHeight - gap,
                  gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
                  gap,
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
            ))
          : null}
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
  // Sorted once per list, order or presence change; typing in the search only filters (in order).
  const ordered = useMemo(() => sortPeople(all, sort, myId, online), [all, sort, myId, online]);
  const shown = useMemo(
    () => filterPeople(ordered, { query, role, availability }, online),
    [ordered, query, role, availability, online],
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
