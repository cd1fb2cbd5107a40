// The "Open a slate" dialog: the channel's slates in the service's order, with a search field once
// there are more than a handful.
import { FileCode2, Search, X } from 'lucide-react';
import { useState } from 'react';
import type { CodeSession } from '../core/records';
import { Dialog, DialogContent, DialogHeader } from '../kit/components/Dialog';
import { Input } from '../kit/components/Input';
import { slateCardTitle } from '../core/displayNames';
import { describeSlateActivity, filterSlates, PICKER_SEARCH_ABOVE } from './slateRules';

/** "Archived", or the number of people in the slate now, or nothing. */
export function SlateActivityBadge({ slate }: { slate: CodeSession }) {
  if (slate.status === 'archived')
    return <span className="rounded bg-muted px-1.5 text-xs text-muted-foreground">Archived</span>;
  if (slate.active_connection_count > 0)
    return (
      <span className="inline-flex items-center gap-1 text-xs text-muted-foreground">
        <span className="h-1.5 w-1.5 rounded-full bg-success" aria-hidden />
        {slate.active_connection_count} editing
      </span>
    );
  return null;
}

function PickerEntry({ slate, onPick }: { slate: CodeSession; onPick: (sessionId: string) => void }) {
  return (
    <li>
      <button
        type="button"
        data-slate-entry={slate.id}
        className="flex w-full items-center gap-3 rounded px-2 py-2 text-left hover:bg-accent focus-visible:bg-accent focus-visible:outline-none"
        onClick={() => onPick(slate.id)}
      >
        <FileCode2 className="h-4 w-4 shrink-0 text-link" aria-hidden />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium">{slateCardTitle(slate)}</span>
          <span className="block truncate text-xs text-muted-foreground">{describeSlateActivity(slate)}</span>
        </span>
        <SlateActivityBadge slate={slate} />
      </button>
    </li>
  );
}

export function SlatePicker({
  open,
  onOpenChange,
  slates,
  onPick,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  slates: readonly CodeSession[];
  onPick: (sessionId: string) => void;
}) {
  const [query, setQuery] = useState('');
  const searchable = slates.length > PICKER_SEARCH_ABOVE;
  const shown = searchable ? filterSlates(slates, query) : slates;
  const changeOpen = (next: boolean) => {
    if (!next) setQuery('');
    onOpenChange(next);
  };
  const pick = (sessionId: string) => {
    changeOpen(false);
    onPick(sessionId);
  };
  return (
    <Dialog open={open} onOpenChange={changeOpen}>
      <DialogContent className="max-w-lg">
        <DialogHeader title="Open a slate" />
        {searchable ? (
          <div className="relative">
            <Search className="absolute left-2.5 top-2.5 h-4 w-4 text-muted-foreground" aria-hidden />
            <Input
              autoFocus
              aria-label="Search slates"
              placeholder="Search slates"
              value={query}
              onChange={(event) => setQuery(event.target.value)}
              className="px-8"
            />
            {query ? (
              <button
                type="button"
                aria-label="Clear search"
                className="absolute right-2 top-2 rounded p-0.5 text-muted-foreground hover:bg-accent hover:text-foreground"
                onClick={() => setQuery('')}
              >
                <X className="h-4 w-4" />
              </button>
            ) : null}
          </div>
        ) : null}
        {slates.length === 0 ? (
          <p className="py-6 text-center text-sm text-muted-foreground">No slates in this channel yet.</p>
        ) : shown.length === 0 ? (
          <p className="py-6 text-center text-sm text-muted-foreground">No slates match “{query}”.</p>
        ) : (
          <ul className="-mx-2 max-h-80 overflow-y-auto">
            {shown.map((slate) => (
              <PickerEntry key={slate.id} slate={slate} onPick={pick} />
            ))}
          </ul>
        )}
      </DialogContent>
    </Dialog>
  );
}
