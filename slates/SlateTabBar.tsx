// The strip between the channel header and the content: "Messages", and "Slate" with its menu to
// start a new slate or open one of the channel's.
import { ChevronDown, FileCode2, MessageSquare } from 'lucide-react';
import { forwardRef, useState, type ButtonHTMLAttributes } from 'react';
import { chatApi } from '../core/chatApi';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../kit/components/DropdownMenu';
import { cn } from '../kit/cn';
import { toast } from '../kit/toast';
import { SlatePicker } from './SlatePicker';
import { NEW_SLATE } from './slateRules';

export interface SlateTabBarProps {
  orgId: string;
  channelId: string;
  slateOpen: boolean;
  onShowMessages: () => void;
  onOpenSlate: (sessionId: string) => void;
}

const tab =
  'relative inline-flex h-full items-center gap-1.5 px-2 text-sm transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring';

const Tab = forwardRef<HTMLButtonElement, ButtonHTMLAttributes<HTMLButtonElement> & { active: boolean }>(
  function Tab({ active, className, ...props }, ref) {
    return (
      <button
        ref={ref}
        type="button"
        role="tab"
        aria-selected={active}
        className={cn(
          tab,
          active
            ? 'font-medium text-foreground after:absolute after:inset-x-1 after:bottom-0 after:h-0.5 after:rounded-full after:bg-primary'
            : 'text-muted-foreground hover:text-foreground',
          className,
        )}
        {...props}
      />
    );
  },
);

export function SlateTabBar({ orgId, channelId, slateOpen, onShowMessages, onOpenSlate }: SlateTabBarProps) {
  const slates = chatApi.useListCodeSessionsQuery({ orgId, channelId }).data ?? [];
  const [createSlate, creation] = chatApi.useCreateCodeSessionMutation();
  const [menuOpen, setMenuOpen] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);

  const startSlate = async () => {
    const outcome = await createSlate({ orgId, channelId, ...NEW_SLATE });
    setMenuOpen(false);
    if (outcome.data) onOpenSlate(outcome.data.id);
    else toast.error("Couldn't start a slate.");
  };

  return (
    <div
      role="tablist"
      aria-label="Channel views"
      className="flex h-10 shrink-0 items-stretch gap-1 border-b px-3"
    >
      <Tab active={!slateOpen} onClick={onShowMessages}>
        <MessageSquare className="h-4 w-4" aria-hidden />
        Messages
      </Tab>
      <DropdownMenu open={menuOpen} onOpenChange={setMenuOpen}>
        <DropdownMenuTrigger asChild>
          <Tab active={slateOpen}>
            <FileCode2 className="h-4 w-4" aria-hidden />
            Slate
            <ChevronDown className="h-3.5 w-3.5" aria-hidden />
          </Tab>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start" className="w-48">
          <DropdownMenuItem
            disabled={creation.isLoading}
            onSelect={(event) => {
              // The menu stays open, showing "Creating…", until the new slate opens.
              event.preventDefault();
              void startSlate();
            }}
          >
            {creation.isLoading ? 'Creating…' : 'New slate'}
          </DropdownMenuItem>
          <DropdownMenuItem disabled={slates.length === 0} onSelect={() => setPickerOpen(true)}>
            Open a slate…
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <SlatePicker open={pickerOpen} onOpenChange={setPickerOpen} slates={slates} onPick={onOpenSlate} />
    </div>
  );
}
