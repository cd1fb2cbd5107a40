import type { ReactElement } from 'react';
import { EmojiPicker, preloadEmojiPicker } from '../../kit/emoji/EmojiPicker';

/**
 * Opens the app's emoji picker (search and every category, as in the composer) from `trigger`;
 * picking hands the emoji over and closes the picker.
 */
export function ChannelEmojiPicker({
  trigger,
  onPick,
}: {
  trigger: ReactElement;
  onPick: (emoji: string) => void;
}) {
  return (
    <span className="inline-flex" onPointerEnter={preloadEmojiPicker}>
      <EmojiPicker onPick={onPick} side="bottom" align="start">
        {trigger}
      </EmojiPicker>
    </span>
  );
}
