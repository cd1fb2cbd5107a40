// A person's custom status, live from the presence store: the emoji alone (with the text as its
// tooltip) where space is short, or emoji and text as one line.
import { useAppSelector } from '../../state/hooks';
import { selectUserStatus } from '../../state/selectors';
import { cn } from '../cn';
import { Tooltip } from '../components/Tooltip';
import { EmojiText } from '../emoji/EmojiText';

export function StatusEmoji({ userId }: { userId: string }) {
  const status = useAppSelector((state) => selectUserStatus(state, userId));
  if (!status?.emoji) return null;
  const emoji = (
    <span className="shrink-0 text-[0.875rem] leading-none" aria-label={status.text || undefined}>
      <EmojiText text={status.emoji} size={16} />
    </span>
  );
  return status.text ? <Tooltip content={status.text}>{emoji}</Tooltip> : emoji;
}

/** Emoji and text on one line; `large` is the profile panel's size (14 px text, 16 px emoji). */
export function StatusLine({ userId, large = false }: { userId: string; large?: boolean }) {
  const status = useAppSelector((state) => selectUserStatus(state, userId));
  if (!status || !(status.emoji || status.text)) return null;
  return (
    <div
      className={cn('flex min-w-0 items-center', large ? 'gap-2 text-sm' : 'gap-1.5 text-xs')}
      data-testid="status-line"
    >
      {status.emoji ? (
        <span className={cn('leading-none', large && 'text-base')}>
          <EmojiText text={status.emoji} size={16} />
        </span>
      ) : null}
      {status.text ? <span className="truncate">{status.text}</span> : null}
    </div>
  );
}
