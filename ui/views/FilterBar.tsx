import type { ReactNode } from 'react';
import { Button } from '../../kit/components/Button';
import { cn } from '../../kit/cn';
import { SearchField } from './SearchField';

/** The search field over a row of facets, a "Clear" shown while something is set, and the sort. */
export function FilterBar({
  query,
  onQuery,
  placeholder,
  facets,
  filtered,
  onClear,
  sort,
  className,
}: {
  query: string;
  onQuery: (query: string) => void;
  placeholder: string;
  facets: ReactNode;
  filtered: boolean;
  onClear: () => void;
  sort?: ReactNode;
  /** Width limits, to line up with the content below. */
  className?: string;
}) {
  return (
    <div className={cn('mx-auto w-full space-y-3 px-6 pb-4 pt-5', className)}>
      <SearchField value={query} onChange={onQuery} placeholder={placeholder} />
      <div className="flex flex-wrap items-center gap-2">
        {facets}
        {filtered ? (
          <Button variant="ghost" size="sm" onClick={onClear}>
            Clear
          </Button>
        ) : null}
        {sort ? <div className="ml-auto">{sort}</div> : null}
      </div>
    </div>
  );
}
