// Editing a message in place: the stored text in a bordered editor with "Save" and "Cancel". Enter
// saves, Escape cancels, a text that trims to nothing is not sent. Not optimistic: the row keeps the
// old body until the service's copy replaces it.
import { useCallback, useRef, useState } from 'react';
import type { ChannelMember, Message } from '../core/records';
import { Button } from '../kit/components/Button';
import { useAppDispatch } from '../state/hooks';
import { saveEdit, type MessagePlace } from './messageActions';

interface EditBoxProps {
  initialMarkdown: string;
  autoFocus?: boolean;
  onChangeMarkdown: (markdown: string) => void;
  onSubmit: () => void;
  onEscape: () => void;
  label: string;
}

/**
 * The stored text as plain Markdown until the shared rich-text editor is available; its props are
 * that editor's, so it drops in here (with `showToolbar` and the members as mention items).
 */
function EditBox({ initialMarkdown, autoFocus, onChangeMarkdown, onSubmit, onEscape, label }: EditBoxProps) {
  // Focused once, with the caret after the text, where an edit usually goes on.
  const focusAtEnd = useCallback(
    (area: HTMLTextAreaElement | null) => {
      if (!area || !autoFocus) return;
      area.focus();
      area.setSelectionRange(area.value.length, area.value.length);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- on mount only
    [],
  );
  return (
    <textarea
      aria-label={label}
      defaultValue={initialMarkdown}
      ref={focusAtEnd}
      rows={Math.min(8, initialMarkdown.split('\n').length + 1)}
      onChange={(event) => onChangeMarkdown(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
          event.preventDefault();
          onSubmit();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          onEscape();
        }
      }}
      className="block w-full resize-none bg-transparent px-3 py-2 text-sm outline-none"
    />
  );
}

export function MessageEditor({
  message,
  place,
  onDone,
}: {
  message: Message;
  place: MessagePlace;
  members?: readonly ChannelMember[];
  /** Leaves edit mode (after a save, or on cancel). */
  onDone: () => void;
}) {
  const dispatch = useAppDispatch();
  const text = useRef(message.body ?? '');
  const [saving, setSaving] = useState(false);

  const save = async () => {
    if (saving) return;
    setSaving(true);
    const saved = await dispatch(saveEdit(place, message, text.current));
    setSaving(false);
    if (saved) onDone();
  };

  return (
    <div className="mt-1" data-message-editor>
      <div className="rounded-md border bg-background focus-within:ring-1 focus-within:ring-ring">
        <EditBox
          label="Edit message"
          initialMarkdown={message.body ?? ''}
          autoFocus
          onChangeMarkdown={(markdown) => (text.current = markdown)}
          onSubmit={() => void save()}
          onEscape={onDone}
        />
      </div>
      <div className="mt-2 flex gap-2">
        <Button size="sm" onClick={() => void save()} disabled={saving}>
          {saving ? 'Saving…' : 'Save'}
        </Button>
        <Button size="sm" variant="outline" onClick={onDone}>
          Cancel
        </Button>
      </div>
    </div>
  );
}
