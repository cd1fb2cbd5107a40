import { useSelector } from 'react-redux';
import { cn, rem } from '../lib/cn';

interface PresenceState {
  presence?: { onlineUserIds?: string[] };
}

export function useIsOnline(userId: string | null | undefined): boolean {
  return useSelector(
    (state: PresenceState) => !!userId && (state.presence?.onlineUserIds ?? []).includes(userId),
  );
}

/** A small round dot: the success colour when online, muted when not. */
export function PresenceDot({
  userId,
  size,
  className,
}: {
  userId: string;
  size: number;
  className?: string;
}) {
  const online = useIsOnline(userId);
  return (
    <span
      role="img"
      aria-label={online ? 'Online' : 'Offline'}
      className={cn('block rounded-full', online ? 'bg-success' : 'bg-muted-foreground-70', className)}
      style={{ width: rem(size), height: rem(size), boxShadow: `0 0 0 ${rem(1.5)} var(--background)` }}
    />
  );
}
