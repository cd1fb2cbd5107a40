// The outbox entries of one channel as the views read them, oldest first.
import type { OutboxEntry } from '../../core/records';
import { useAppSelector } from '../../state/hooks';
import { selectChannelOutbox } from '../../state/selectors';

export function useChannelOutbox(channelId: string): OutboxEntry[] {
  return useAppSelector((state) => selectChannelOutbox(state, channelId));
}
