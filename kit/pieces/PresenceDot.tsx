import { useAppSelector } from '../../state/hooks';
import { selectIsOnline } from '../../state/selectors';
import { cn, rem } from '../cn';

export function useIsOnline(userId: string | null | undefined): boolean {
  return useAppSelector((state) => selectIsOnline(state, userId));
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
