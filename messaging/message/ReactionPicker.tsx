// The "Add reaction" button and its picker: the shared emoji picker, opening above the button. Picking
// closes it and hands the emoji to the caller.
import { SmilePlus } from 'lucide-react';
import type { ButtonHTMLAttributes, Ref } from 'react';
import { Tooltip } from '../../kit/components/Tooltip';
import { EmojiPicker } from '../../kit/emoji/EmojiPicker';

/** The trigger; the popover's props (state, handlers, ref) reach the button through `rest`. */
function AddReactionButton(
  props: ButtonHTMLAttributes<HTMLButtonElement> & { ref?: Ref<HTMLButtonElement> },
) {
  return (
    <Tooltip content="Add reaction" side="top">
      <button type="button" aria-label="Add reaction" {...props}>
        <SmilePlus className="h-4 w-4" />
      </button>
    </Tooltip>
  );
}

export function ReactionPicker({
  onPick,
  onOpenChange,
  className,
}: {
  onPick: (emoji: string) => void;
  /** Told when the picker opens and closes (the toolbar stays while it is open). */
  onOpenChange?: (open: boolean) => void;
  className?: string;
}) {
  return (
    <EmojiPicker onPick={onPick} onOpenChange={onOpenChange} side="top" align="end">
      <AddReactionButton className={className} />
    </EmojiPicker>
  );
}
