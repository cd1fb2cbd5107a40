import { Hash, Lock, MessageCircle } from 'lucide-react';
import type { ChannelType } from '../../core/records';
import { cn } from '../../kit/cn';

/** Conversations a speech bubble, private channels a lock, anything else "#". */
export function TypeGlyph({
  type,
  className,
}: {
  type: ChannelType | string | undefined;
  className?: string;
}) {
  const Glyph = type === 'dm' || type === 'group_dm' ? MessageCircle : type === 'private' ? Lock : Hash;
  return <Glyph aria-hidden className={cn('h-4 w-4 shrink-0 text-muted-foreground', className)} />;
}
