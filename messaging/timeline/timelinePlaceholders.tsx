// Grey stand-in rows while a list loads for the first time.
import { placeholderBars } from './timelineRules';

export function PlaceholderRows({ count }: { count: number }) {
  return (
    <div aria-hidden data-placeholder-rows={count} className="animate-pulse">
      {Array.from({ length: count }, (_, index) => (
        <div key={index} className="mt-2 flex gap-3 px-4 py-1">
          <div className="h-10 w-10 shrink-0 rounded-full bg-muted" />
          <div className="min-w-0 flex-1 space-y-2 pt-1">
            <div className="flex items-center gap-2">
              <div className="h-3 w-24 rounded bg-muted" />
              <div className="h-2.5 w-10 rounded bg-muted" />
            </div>
            {placeholderBars(index).map((width, bar) => (
              <div key={bar} className="h-3 rounded bg-muted" style={{ width }} />
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}
