// TEMPORARY: the "Add reaction" trigger until the shared emoji picker lands.
import { SmilePlus } from 'lucide-react';
import { Tooltip } from '../kit/components/Tooltip';

export function ReactionPicker({
  className,
}: {
  onPick: (emoji: string) => void;
  onOpenChange?: (open: boolean) => void;
  className?: string;
}) {
  return (
    <Tooltip content="Add reaction" side="top">
      <button type="button" aria-label="Add reaction" className={className}>
        <SmilePlus className="h-4 w-4" />
      </button>
    </Tooltip>
  );
}
