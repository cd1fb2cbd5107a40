import { Loader2 } from 'lucide-react';
import { cn, rem } from '../cn';

export function Spinner({
  size = 16,
  className,
  label,
}: {
  size?: number;
  className?: string;
  label?: string;
}) {
  return (
    <Loader2
      role={label ? 'status' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
      className={cn('animate-spin', className)}
      style={{ width: rem(size), height: rem(size) }}
    />
  );
}

/** A spinner centred in the space it is given. */
export function CenteredSpinner({ size = 20, className }: { size?: number; className?: string }) {
  return (
    <div className={cn('flex h-full w-full flex-1 items-center justify-center', className)}>
      <Spinner size={size} label="Loading" className="text-muted-foreground" />
    </div>
  );
}
