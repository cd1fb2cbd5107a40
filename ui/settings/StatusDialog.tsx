import { useEffect, useRef, useState, type FormEvent } from 'react';
import { chatApi } from '../../core/chatApi';
import { Button } from '../../kit/components/Button';
import { Dialog, DialogContent, DialogHeader } from '../../kit/components/Dialog';
import { Input, Label } from '../../kit/components/Input';
import { toast } from '../../kit/toast';
import { useAppDispatch } from '../../state/hooks';
import { STATUS_EMOJI_MAX, STATUS_PRESETS, STATUS_TEXT_MAX, statusBody } from './settingsFormRules';

function StatusForm({ onDone }: { onDone: () => void }) {
  const dispatch = useAppDispatch();
  const [emoji, setEmoji] = useState('');
  const [text, setText] = useState('');
  const [setStatus, saving] = chatApi.useSetMyPresenceStatusMutation();
  // What the user typed before the current status arrived is kept.
  const edited = useRef(false);

  useEffect(() => {
    let alive = true;
    const request = dispatch(
      chatApi.endpoints.getMyPresenceStatus.initiate(undefined, { forceRefetch: true, subscribe: false }),
    );
    void request.then(({ data }) => {
      if (!alive || !data || edited.current) return;
      setEmoji(data.emoji ?? '');
      setText(data.status_text ?? '');
    });
    return () => {
      alive = false;
    };
  }, [dispatch]);

  const edit = (change: () => void) => {
    edited.current = true;
    change();
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    const outcome = await setStatus(statusBody(emoji, text));
    if (outcome.error !== undefined) {
      toast.error("Couldn't update your status.");
      return;
    }
    toast.success('Status updated.');
    onDone();
  };

  const clear = async () => {
    edit(() => {
      setEmoji('');
      setText('');
    });
    await setStatus({ emoji: null, status_text: null });
    onDone();
  };

  return (
    <form onSubmit={save} className="space-y-4">
      <div className="flex gap-2">
        <div className="w-16 shrink-0 space-y-1.5">
          <Label htmlFor="status-emoji">Emoji</Label>
          <Input
            id="status-emoji"
            placeholder="💬"
            maxLength={STATUS_EMOJI_MAX}
            className="px-2 text-center"
            value={emoji}
            onChange={(event) => edit(() => setEmoji(event.target.value))}
          />
        </div>
        <div className="min-w-0 flex-1 space-y-1.5">
          <Label htmlFor="status-text">Status</Label>
          <Input
            id="status-text"
            placeholder="What's happening?"
            maxLength={STATUS_TEXT_MAX}
            autoFocus
            value={text}
            onChange={(event) => edit(() => setText(event.target.value))}
          />
        </div>
      </div>
      <div className="flex flex-wrap gap-2">
        {STATUS_PRESETS.map((preset) => (
          <button
            key={preset.text}
            type="button"
            className="inline-flex items-center gap-1.5 rounded-full border px-3 py-1 text-[0.8125rem] transition-colors hover:bg-accent"
            onClick={() =>
              edit(() => {
                setEmoji(preset.emoji);
                setText(preset.text);
              })
            }
          >
            <span aria-hidden>{preset.emoji}</span>
            {preset.text}
          </button>
        ))}
      </div>
      <div className="flex items-center justify-between pt-2">
        <Button variant="ghost" disabled={saving.isLoading} onClick={() => void clear()}>
          Clear status
        </Button>
        <Button type="submit" disabled={saving.isLoading}>
          {saving.isLoading ? 'Saving…' : 'Save'}
        </Button>
      </div>
    </form>
  );
}

/** "Set a status": reads the current status each time it opens. */
export function StatusDialog({
  open,
  onOpenChange,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader title="Set a status" description="Let your team know what you're up to." />
        <StatusForm onDone={() => onOpenChange(false)} />
      </DialogContent>
    </Dialog>
  );
}
