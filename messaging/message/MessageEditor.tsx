// Editing a message in place: the stored text in a bordered editor with "Save" and "Cancel". Enter
// saves, Escape cancels, a text that trims to nothing is not sent. Not optimistic: the row keeps the
// old body until the service's copy replaces it.
import { useMemo, useRef, useState } from 'react';
import type { ChannelMember, Message } from '../../core/records';
import { Button } from '../../kit/components/Button';
import { useAppDispatch } from '../../state/hooks';
import { MarkdownEditor } from '../editor/MarkdownEditor';
import { mentionItemsFrom } from '../editor/mentionItems';
import { saveEdit, type MessagePlace } from './messageActions';

export function MessageEditor({
  message,
  place,
  members,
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
  // Anyone in the channel can be mentioned in an edit, the author included.
  const mentionItems = useMemo(() => mentionItemsFrom(members), [members]);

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
        <MarkdownEditor
          label="Edit message"
          initialMarkdown={message.body ?? ''}
          autoFocus
          showToolbar
          mentionItems={mentionItems}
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
