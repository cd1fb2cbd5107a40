// ↑ in an empty composer opens the user's own last message there for editing: the composer finds the
// message and asks for it by id and place (the timeline, or the thread panel, which also shows the
// thread's first message); the row showing it there opens its editor.
import { useEffect, type RefObject } from 'react';
import type { Message } from '../../core/records';

export type EditPlace = 'timeline' | 'thread';

type Listener = (messageId: string, place: EditPlace) => boolean;
const listeners = new Set<Listener>();

/** Asks the row of `messageId` in `place` to open its editor; answers whether one did. */
export function requestEdit(messageId: string, place: EditPlace): boolean {
  for (const listener of listeners) if (listener(messageId, place)) return true;
  return false;
}

/** Where a row is drawn: inside the thread panel, or elsewhere (the timeline). */
function placeOf(row: Element | null): EditPlace {
  return row?.closest('[data-thread-panel]') ? 'thread' : 'timeline';
}

/** Lets a row answer edit requests for its message with `start`. */
export function useEditRequests(
  messageId: string,
  rowRef: RefObject<HTMLElement | null>,
  start: (() => void) | null,
): void {
  useEffect(() => {
    if (!start) return;
    const listener: Listener = (id, place) => {
      if (id !== messageId || placeOf(rowRef.current) !== place) return false;
      start();
      return true;
    };
    listeners.add(listener);
    return () => void listeners.delete(listener);
  }, [messageId, rowRef, start]);
}

/** The newest message of `myId` among `messages` (any order); null when there is none. */
export function lastOwnMessage(messages: readonly Message[], myId: string | null): Message | null {
  if (!myId) return null;
  let last: Message | null = null;
  for (const message of messages) {
    if (message.author_id !== myId) continue;
    if (!last || message.created_at > last.created_at) last = message;
  }
  return last;
}
