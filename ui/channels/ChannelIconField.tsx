import { useRef, type ReactElement, type ReactNode } from 'react';
import { Button } from '../../kit/components/Button';
import { cn, rem } from '../../kit/cn';

export interface IconChoice {
  emoji: string | null;
  file: File | null;
  /** A temporary address of the chosen picture for the preview; released with `releaseIcon`. */
  preview: string | null;
}

export const NO_ICON: IconChoice = { emoji: null, file: null, preview: null };

/** Releases the preview address of a choice that is being replaced or cleared. */
export function releaseIcon(choice: IconChoice): void {
  if (choice.preview) URL.revokeObjectURL(choice.preview);
}
const IMAGE_TYPES = 'image/png,image/jpeg,image/gif,image/webp';

/** The create-channel dialog's icon: default "#", an emoji, or an uploaded picture — one at a time. */
export function ChannelIconField({
  value,
  onChange,
  emojiPicker,
}: {
  value: IconChoice;
  onChange: (choice: IconChoice) => void;
  /** Draws the "Emoji" button's picker around the trigger it is given. */
  emojiPicker: (trigger: ReactElement, onPick: (emoji: string) => void) => ReactNode;
}) {
  const fileInput = useRef<HTMLInputElement>(null);
  const preview = value.preview;
  const chosen = value.file ? 'upload' : value.emoji ? 'emoji' : 'default';
  const choiceButton = (kind: typeof chosen) =>
    cn(chosen === kind && 'border-primary bg-primary-soft text-foreground');

  return (
    <div className="space-y-1.5">
      <span className="text-[0.8125rem] font-medium">Icon</span>
      <div className="flex items-center gap-3">
        <span
          className="flex shrink-0 items-center justify-center overflow-hidden rounded-md border bg-muted text-muted-foreground"
          style={{ width: rem(40), height: rem(40) }}
          data-testid="channel-icon-preview"
        >
          {preview ? (
            <img src={preview} alt="" className="h-full w-full object-cover" />
          ) : value.emoji ? (
            <span style={{ fontSize: rem(22) }} className="leading-none">
              {value.emoji}
            </span>
          ) : (
            <span className="text-lg font-medium">#</span>
          )}
        </span>
        <div className="flex flex-wrap gap-1.5">
          <Button
            variant="outline"
            size="sm"
            className={choiceButton('default')}
            aria-pressed={chosen === 'default'}
            onClick={() => onChange(NO_ICON)}
          >
            Default
          </Button>
          {emojiPicker(
            <Button
              variant="outline"
              size="sm"
              className={choiceButton('emoji')}
              aria-pressed={chosen === 'emoji'}
            >
              Emoji
            </Button>,
            (emoji) => onChange({ emoji, file: null, preview: null }),
          )}
          <Button
            variant="outline"
            size="sm"
            className={choiceButton('upload')}
            aria-pressed={chosen === 'upload'}
            onClick={() => fileInput.current?.click()}
          >
            Upload image
          </Button>
          <input
            ref={fileInput}
            type="file"
            accept={IMAGE_TYPES}
            className="hidden"
            data-testid="channel-icon-file"
            onChange={(event) => {
              const file = event.target.files?.[0];
              // Reset, so that choosing the same file again still counts as a change.
              event.target.value = '';
              if (file) onChange({ emoji: null, file, preview: URL.createObjectURL(file) });
            }}
          />
        </div>
      </div>
      <p className="text-xs text-muted-foreground">Shown everywhere instead of &quot;#&quot;.</p>
    </div>
  );
}
