// Editing a message in place: the stored text in a bordered editor with "Save" and "Cancel". Enter
// saves, Escape cancels, a text that trims to nothing is not sent. Not optimistic: the row keeps the
// old body until the service's copy replaces it.
import { useRef, useState } from 'react';
import type { ChannelMember, Message } from '../core/records';
import { Button } from '../kit/components/Button';
import { useAppDispatch } from '../state/hooks';
import { saveEdit, type MessagePlace } from './messageActions';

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
      {/* TEMPORARY: a plain text area until the shared rich-text editor lands. */}
      <textarea
        aria-label="Edit message"
        defaultValue={message.body ?? ''}
        autoFocus
        onChange={(event) => (text.current = event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && !event.shiftKey) {
            event.preventDefault();
            void save();
          } else if (event.key === 'Escape') {
            event.preventDefault();
            onDone();
          }
        }}
        className="w-full rounded-md border bg-background px-3 py-2 text-sm"
      />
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
