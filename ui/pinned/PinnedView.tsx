import { Pin } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { EmptyState } from '../views/EmptyState';
import { FacetMenu } from '../views/FacetMenu';
import { FilterBar } from '../views/FilterBar';
import { TypeGlyph } from '../views/TypeGlyph';
import { ViewHeader } from '../views/ViewHeader';
import { useWorkspaceOrgId } from '../workspace/context';
import { channelFacet, filterPins, personFacet, pinnedSections } from './pinnedRules';
import { PinnedSection } from './PinnedSection';

/** "/chat/pinned": every pinned message the user can see, by channel. */
export function PinnedView() {
  const orgId = useWorkspaceOrgId();
  const [params] = useSearchParams();
  const focusChannel = params.get('c');
  const pins = chatApi.useListAllPinnedMessagesQuery({ orgId });
  const [query, setQuery] = useState('');
  const [channelId, setChannelId] = useState<string | null>(null);
  const [authorId, setAuthorId] = useState<string | null>(null);
  const focused = useRef<HTMLElement | null>(null);

  const all = useMemo(() => (pins.isError ? [] : (pins.data ?? [])), [pins.data, pins.isError]);
  const sections = useMemo(
    () => pinnedSections(filterPins(all, { query, channelId, authorId })),
    [all, query, channelId, authorId],
  );
  const filtered = !!query.trim() || channelId !== null || authorId !== null;
  const hasFocusedSection = sections.some((section) => section.channelId === focusChannel);

  // The section the address names ("c") is brought to the top once it is drawn.
  useEffect(() => {
    if (hasFocusedSection) focused.current?.scrollIntoView({ block: 'start' });
  }, [hasFocusedSection, focusChannel]);

  const channelOptions = channelFacet(all).map((option) => ({
    ...option,
    icon: <TypeGlyph type={option.type} className="h-3.5 w-3.5" />,
  }));

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <ViewHeader icon={<Pin />} title="Pinned" />
      <FilterBar
        className="max-w-[65.5rem]"
        query={query}
        onQuery={setQuery}
        placeholder="Search pinned messages, files, people, or channels"
        filtered={filtered}
        onClear={() => {
          setQuery('');
          setChannelId(null);
          setAuthorId(null);
        }}
        facets={
          <>
            <FacetMenu
              label="Channel"
              options={channelOptions}
              value={channelId}
              onChange={setChannelId}
              clearLabel="All channels"
            />
            <FacetMenu
              label="Person"
              options={personFacet(all)}
              value={authorId}
              onChange={setAuthorId}
              clearLabel="All persons"
            />
          </>
        }
      />
      {pins.isLoading ? (
        <CenteredSpinner size={20} />
      ) : sections.length === 0 ? (
        filtered && all.length > 0 ? (
          <EmptyState icon={<Pin />} title="No pinned messages match those filters" />
        ) : (
          <EmptyState
            icon={<Pin />}
            title="Nothing's pinned yet"
            text="Pin a shared credential, link, or important note from any message's “···” menu — it'll show up here no matter which channel it's in."
          />
        )
      ) : (
        <div className="min-h-0 flex-1 space-y-6 overflow-y-auto px-6 pb-8">
          {sections.map((section) => (
            <PinnedSection
              key={section.channelId}
              orgId={orgId}
              section={section}
              sectionRef={section.channelId === focusChannel ? focused : undefined}
            />
          ))}
        </div>
      )}
    </div>
  );
}
