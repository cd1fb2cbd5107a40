// The hover toolbar of a message row: quick reactions, the reaction picker, "Reply in thread", pin or
// unpin, and the "More actions" menu (copy; on the user's own messages edit and delete).
import { Copy, MessageSquareText, MoreHorizontal, Pencil, Pin, PinOff, Trash2 } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import type { Message } from '../../core/records';
import { ConfirmDialog } from '../../kit/components/ConfirmDialog';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { Tooltip } from '../../kit/components/Tooltip';
import { cn } from '../../kit/cn';
import { EmojiText } from '../../kit/emoji/EmojiText';
import { useAppDispatch } from '../../state/hooks';
import { ReactionPicker } from './ReactionPicker';
import {
  copyMessageText,
  deleteConfirmationText,
  deleteMessage,
  pinOrUnpin,
  QUICK_REACTIONS,
  toggleReaction,
  type MessagePlace,
} from './messageActions';

/** What a row hands its toolbar. */
export interface MessageRowControls {
  place: MessagePlace;
  /** The message is the signed-in user's. */
  own: boolean;
  /** Puts the row in edit mode. */
  startEditing: () => void;
  /** Keeps the toolbar mounted while one of its menus, pickers or dialogs is open. */
  holdToolbar: (held: boolean) => void;
  /** Opens the message's thread; absent for replies and where no thread can open. */
  openThread?: () => void;
}

const toolButton =
  'inline-flex h-7 w-7 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-50';

function ToolButton({
  label,
  onClick,
  disabled,
  children,
}: {
  label: string;
  onClick?: () => void;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <Tooltip content={label} side="top">
      <button type="button" aria-label={label} onClick={onClick} disabled={disabled} className={toolButton}>
        {children}
      </button>
    </Tooltip>
  );
}

function MessageToolbar({ message, row }: { message: Message; row: MessageRowControls }) {
  const dispatch = useAppDispatch();
  const { place } = row;
  const [pinning, setPinning] = useState(false);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [picking, setPicking] = useState(false);
  // The delete confirmation lives here too, so it holds the toolbar like the menu it came from.
  const held = menuOpen || picking || confirmingDelete;
  const { holdToolbar } = row;
  useEffect(() => holdToolbar(held), [holdToolbar, held]);
  const pinLabel = message.is_pinned ? 'Unpin from channel' : 'Pin to channel';
  const PinIcon = message.is_pinned ? PinOff : Pin;

  const togglePin = async () => {
    setPinning(true);
    try {
      await dispatch(pinOrUnpin(place, message));
    } finally {
      setPinning(false);
    }
  };
  const react = (emoji: string) => void dispatch(toggleReaction(place, message, emoji));

  return (
    <div
      role="toolbar"
      aria-label="Message actions"
      className="flex items-center gap-0.5 rounded-md border bg-popover p-0.5 shadow-sm"
    >
      {QUICK_REACTIONS.map((emoji) => (
        <Tooltip key={emoji} content={`React ${emoji}`} side="top">
          <button
            type="button"
            aria-label={`React ${emoji}`}
            onClick={() => react(emoji)}
            className={cn(toolButton, 'text-base leading-none')}
          >
            <EmojiText text={emoji} size={16} />
          </button>
        </Tooltip>
      ))}
      <ReactionPicker onPick={react} onOpenChange={setPicking} className={toolButton} />
      <div className="mx-0.5 h-5 w-px bg-border" role="separator" />
      {row.openThread ? (
        <ToolButton label="Reply in thread" onClick={row.openThread}>
          <MessageSquareText className="h-4 w-4" />
        </ToolButton>
      ) : null}
      <ToolButton label={pinLabel} onClick={() => void togglePin()} disabled={pinning}>
        <PinIcon className="h-4 w-4" />
      </ToolButton>

      <DropdownMenu onOpenChange={setMenuOpen}>
        <Tooltip content="More actions" side="top">
          <DropdownMenuTrigger asChild>
            <button type="button" aria-label="More actions" className={toolButton}>
              <MoreHorizontal className="h-4 w-4" />
            </button>
          </DropdownMenuTrigger>
        </Tooltip>
        <DropdownMenuContent align="end" className="w-48">
          <DropdownMenuItem onSelect={() => void copyMessageText(message)}>
            <Copy />
            Copy text
          </DropdownMenuItem>
          <DropdownMenuItem disabled={pinning} onSelect={() => void togglePin()}>
            <PinIcon />
            {pinLabel}
          </DropdownMenuItem>
          {row.own ? (
            <>
              <DropdownMenuSeparator />
              <DropdownMenuItem onSelect={row.startEditing}>
                <Pencil />
                Edit message
              </DropdownMenuItem>
              <DropdownMenuItem
                onSelect={() => setConfirmingDelete(true)}
                className="text-destructive data-[highlighted]:bg-destructive-soft"
              >
                <Trash2 />
                Delete message
              </DropdownMenuItem>
            </>
          ) : null}
        </DropdownMenuContent>
      </DropdownMenu>

      <ConfirmDialog
        open={confirmingDelete}
        onOpenChange={setConfirmingDelete}
        title="Delete message"
        description={deleteConfirmationText(message)}
        confirmLabel="Delete"
        busyLabel="Deleting…"
        onConfirm={() => dispatch(deleteMessage(place, message))}
      />
    </div>
  );
}

/** The message actions for `MessageRow`'s `actions`: `<MessageRow actions={renderMessageActions} …/>`. */
export function renderMessageActions(message: Message, row: MessageRowControls): ReactNode {
  return <MessageToolbar message={message} row={row} />;
}
