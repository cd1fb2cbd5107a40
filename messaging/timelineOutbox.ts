// The outbox entries of one channel as the views read them, oldest first.
import { useMemo } from 'react';
import type { OutboxEntry } from '../core/records';
import { useAppSelector } from '../ui/lib/storeHooks';

const NONE: readonly string[] = [];

export function useChannelOutbox(channelId: string): OutboxEntry[] {
  const ids = useAppSelector((state) => state.outbox.idsByChannel[channelId] ?? NONE);
  const byId = useAppSelector((state) => state.outbox.byId);
  return useMemo(
    () => ids.map((id) => byId[id]).filter((entry): entry is OutboxEntry => !!entry),
    [ids, byId],
  );
}
