import { Minus, Search, Square, X } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { invokeQuietly, listen, WINDOW_LABEL, WINDOW_RESIZED_EVENT } from '../../core/bridge';
import { checkForUpdate } from '../desktop/updateCheck';
import { afterStartUp } from './afterStartUp';
import { cn } from '../../kit/cn';
import { MessageSearchDialog } from '../search/MessageSearchDialog';

/** Two overlapping squares: the "Restore" glyph of a maximised window. */
function RestoreGlyph() {
  return (
    <svg
      viewBox="0 0 16 16"
      width="14"
      height="14"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.2"
      aria-hidden
    >
      <rect x="2.5" y="5.5" width="8" height="8" rx="1" />
      <path d="M5.5 5.5V3.5a1 1 0 0 1 1-1h6a1 1 0 0 1 1 1v6a1 1 0 0 1-1 1h-2" />
    </svg>
  );
}

function useMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let alive = true;
    const refresh = () => {
      void invokeQuietly<boolean>('plugin:window|is_maximized', { label: WINDOW_LABEL }).then((value) => {
        if (alive && typeof value === 'boolean') setMaximized(value);
      });
    };
    refresh();
    let unlisten: (() => void) | null = null;
    void listen(WINDOW_RESIZED_EVENT, refresh).then((stop) => {
      if (alive) unlisten = stop;
      else stop();
    });
    return () => {
      alive = false;
      unlisten?.();
    };
  }, []);
  return maximized;
}

const windowButton =
  'flex h-full w-12 items-center justify-center text-muted-foreground transition-colors focus-visible:outline-none';

export function TitleBar({ searchOrgId }: { searchOrgId: string | null }) {
  const maximized = useMaximized();
  const [searchOpen, setSearchOpen] = useState(false);
  const windowCommand = (command: string) => () => void invokeQuietly(command, { label: WINDOW_LABEL });
  return (
    <div data-drag-region="true" className="flex h-9 shrink-0 select-none items-stretch">
      <div data-drag-region="true" className="flex w-36 shrink-0 items-center gap-2 pl-3">
        <img
          data-drag-region="true"
          src="/zelto_chat.png"
          alt=""
          className="h-5 w-5 rounded"
          draggable={false}
        />
        <span data-drag-region="true" className="text-[0.8125rem] font-semibold text-foreground">
          Zelto
        </span>
      </div>
      <div data-drag-region="true" className="flex min-w-0 flex-1 items-center justify-center px-2">
        {searchOrgId ? (
          <>
            <button
              type="button"
              onClick={() => setSearchOpen(true)}
              className="flex h-7 w-full max-w-md items-center gap-2 rounded border bg-background px-2.5 text-[0.8125rem] text-muted-foreground transition-colors hover:bg-accent"
            >
              <Search className="h-3.5 w-3.5" />
              <span className="truncate">Search messages…</span>
            </button>
            <MessageSearchDialog orgId={searchOrgId} open={searchOpen} onOpenChange={setSearchOpen} />
          </>
        ) : null}
      </div>
      <div className="flex shrink-0 items-stretch">
        <button
          type="button"
          aria-label="Minimize"
          onClick={windowCommand('plugin:window|minimize')}
          className={cn(windowButton, 'hover:bg-foreground-faint hover:text-foreground')}
        >
          <Minus className="h-4 w-4" />
        </button>
        <button
          type="button"
          aria-label={maximized ? 'Restore' : 'Maximize'}
          onClick={windowCommand('plugin:window|toggle_maximize')}
          className={cn(windowButton, 'hover:bg-foreground-faint hover:text-foreground')}
        >
          {maximized ? <RestoreGlyph /> : <Square className="h-3 w-3" />}
        </button>
        <button
          type="button"
          aria-label="Close"
          onClick={windowCommand('plugin:window|close')}
          className={cn(windowButton, 'hover:bg-[#e81123] hover:text-white')}
        >
          <X className="h-4 w-4" />
        </button>
      </div>
    </div>
  );
}

/** The frameless window's own chrome: the title bar, and the screens in an inset panel below it. */
export function DesktopFrame({ searchOrgId, children }: { searchOrgId: string | null; children: ReactNode }) {
  useEffect(() => afterStartUp(() => void checkForUpdate()), []);
  return (
    <div className="flex h-full w-full flex-col bg-sidebar">
      <TitleBar searchOrgId={searchOrgId} />
      <div className="mx-1 mb-1 flex min-h-0 flex-1 flex-col overflow-hidden rounded-lg border bg-background shadow-sm">
        {children}
      </div>
    </div>
  );
}
