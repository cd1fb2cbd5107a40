// Where the timeline's view sits: the first placement of a newly opened channel (the message named in
// the address, else the unread divider centred, else the bottom), following new messages only while
// the view is near the bottom (or for the user's own message and pending rows), paging back when the
// top strip comes within reach and keeping the former top message in place once that page arrives,
// and staying at the bottom while rows grow late.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  type Dispatch,
  type RefObject,
  type SetStateAction,
} from 'react';
import { keepNewestMessages } from '../../core/listPatches';
import type { MessageCursor } from '../../core/messagePages';
import type { Message } from '../../core/records';
import { useAppDispatch } from '../../state/hooks';
import {
  LIVE_ROWS_KEPT,
  LIVE_ROWS_MAX,
  nearBottom,
  olderPageCursor,
  PRELOAD_MARGIN_PX,
  restoredScrollTop,
} from './timelineRules';

interface ScrollSnapshot {
  scrollHeight: number;
  scrollTop: number;
  /** The oldest message when the older page was asked for: the snapshot applies once it changes. */
  oldestId: string;
  /** The request for the page has been seen running: once it ends, the snapshot has had its chance. */
  requested?: boolean;
}

/** Scrolls the viewport itself (never its ancestors) so that `element` sits in the vertical centre. */
function centreInViewport(viewport: HTMLElement, element: Element): void {
  const offset = element.getBoundingClientRect().top - viewport.getBoundingClientRect().top;
  const height = element.getBoundingClientRect().height;
  viewport.scrollTop = viewport.scrollTop + offset - (viewport.clientHeight - height) / 2;
}

/** Where the timeline last put the view itself; a scroll event at that spot is not the user's doing. */
const placedAt = new WeakMap<HTMLElement, number>();

function scrollToBottom(viewport: HTMLElement): void {
  viewport.scrollTop = viewport.scrollHeight;
  placedAt.set(viewport, viewport.scrollTop);
}

export interface TimelineScrollInput {
  orgId: string;
  channelId: string;
  /** The loaded messages, newest first. */
  items: Message[];
  hasList: boolean;
  hasReachedStart: boolean;
  fetching: boolean;
  cursor: MessageCursor | null;
  setCursor: Dispatch<SetStateAction<MessageCursor | null>>;
  highlightMessageId: string | null;
  /** The highlighted message is among the loaded ones. */
  highlightLoaded: boolean;
  myId: string | null;
  pendingCount: number;
  newestPendingId: string | undefined;
}

export interface TimelineScroll {
  viewportRef: RefObject<HTMLDivElement | null>;
  /** The top strip whose coming within reach asks for the older page. */
  sentinelRef: RefObject<HTMLDivElement | null>;
  contentRef: RefObject<HTMLDivElement | null>;
  onScroll: () => void;
}

export function useTimelineScroll({
  orgId,
  channelId,
  items,
  hasList,
  hasReachedStart,
  fetching,
  cursor,
  setCursor,
  highlightMessageId,
  highlightLoaded,
  myId,
  pendingCount,
  newestPendingId,
}: TimelineScrollInput): TimelineScroll {
  const dispatch = useAppDispatch();
  const newest = items[0];
  const newestId = newest?.id;
  const oldestId = items[items.length - 1]?.id;
  const viewportRef = useRef<HTMLDivElement>(null);
  const sentinelRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const initialised = useRef(false);
  const snapshot = useRef<ScrollSnapshot | null>(null);
  // Whether the view sat near the bottom before the latest change (updated on every scroll).
  const wasNearBottom = useRef(true);
  // The latest values for the paging watch, whose callback outlives a render.
  const latest = useRef({ items, fetching, cursor });
  useLayoutEffect(() => {
    latest.current = { items, fetching, cursor };
  });

  // Keeping the message that was at the top in place once an older page has arrived.
  useLayoutEffect(() => {
    const viewport = viewportRef.current;
    const snap = snapshot.current;
    if (!viewport || !snap || snap.oldestId === oldestId) return;
    viewport.scrollTop = restoredScrollTop(snap, viewport.scrollHeight);
    snapshot.current = null;
  }, [oldestId]);

  // An older page that brought nothing new leaves the oldest message where it was: the snapshot is
  // dropped when its request ends, or it would move the view at some unrelated later change.
  useEffect(() => {
    const snap = snapshot.current;
    if (!snap) return;
    if (fetching) snap.requested = true;
    else if (snap.requested && snap.oldestId === oldestId) snapshot.current = null;
  }, [fetching, oldestId]);

  // The first placement of a newly opened channel, then following new messages at the bottom.
  useLayoutEffect(() => {
    const viewport = viewportRef.current;
    if (!hasList || !viewport) return;
    if (!initialised.current) {
      initialised.current = true;
      if (highlightMessageId) {
        // The jump below places the view; a message that is not loaded leaves it where it is.
        wasNearBottom.current = nearBottom(viewport);
        return;
      }
      const divider = viewport.querySelector('[data-unread-divider]');
      if (divider) centreInViewport(viewport, divider);
      else scrollToBottom(viewport);
      wasNearBottom.current = nearBottom(viewport);
      return;
    }
    const mine = !!myId && newest?.author_id === myId;
    if (wasNearBottom.current || nearBottom(viewport) || mine || pendingCount > 0) {
      scrollToBottom(viewport);
      wasNearBottom.current = true;
      if (items.length > LIVE_ROWS_MAX && !snapshot.current && !fetching) {
        // Paging back starts again from the newest page, below what is let go.
        dispatch(keepNewestMessages(orgId, channelId, LIVE_ROWS_KEPT));
        setCursor(null);
      }
    }
    // Only these changes move the view; other list updates keep the position.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [channelId, hasList, newestId, newestPendingId]);

  // Jumping to the message named in the address, when it is among the loaded ones.
  useLayoutEffect(() => {
    const viewport = viewportRef.current;
    if (!viewport || !highlightMessageId || !highlightLoaded) return;
    const row = document.getElementById(`message-${highlightMessageId}`);
    if (row) centreInViewport(viewport, row);
    wasNearBottom.current = nearBottom(viewport);
  }, [highlightMessageId, highlightLoaded]);

  // Paging back: watch the top strip; a fresh watch reports a strip that is already within reach,
  // so a short history in a tall window keeps loading until the strip leaves the zone.
  useEffect(() => {
    const viewport = viewportRef.current;
    const sentinel = sentinelRef.current;
    if (!hasList || hasReachedStart || !viewport || !sentinel) return;
    if (typeof IntersectionObserver === 'undefined') return;
    let active = true;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!active || !entries.some((entry) => entry.isIntersecting)) return;
        const { items: loaded, fetching: inFlight, cursor: current } = latest.current;
        if (inFlight) return;
        const next = olderPageCursor(loaded);
        if (!next) return;
        if (current && current.before === next.before && current.beforeId === next.beforeId) return;
        snapshot.current = {
          scrollHeight: viewport.scrollHeight,
          scrollTop: viewport.scrollTop,
          oldestId: next.beforeId ?? '',
        };
        setCursor(next);
      },
      { root: viewport, rootMargin: `${PRELOAD_MARGIN_PX}px 0px 0px 0px` },
    );
    observer.observe(sentinel);
    return () => {
      active = false;
      observer.disconnect();
    };
  }, [hasList, hasReachedStart, fetching, items, setCursor]);

  // Late growth (images, thread summaries, slate cards loading) keeps a view that sat at the bottom there.
  useEffect(() => {
    const viewport = viewportRef.current;
    const content = contentRef.current;
    if (!viewport || !content || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (wasNearBottom.current && !snapshot.current) scrollToBottom(viewport);
    });
    observer.observe(content);
    return () => observer.disconnect();
  }, []);

  const onScroll = () => {
    const viewport = viewportRef.current;
    if (!viewport) return;
    // The scroll that our own move to the bottom causes arrives later, possibly after the content
    // has grown again: it must not count as the user leaving the bottom.
    if (placedAt.get(viewport) === viewport.scrollTop) return;
    wasNearBottom.current = nearBottom(viewport);
  };

  return { viewportRef, sentinelRef, contentRef, onScroll };
}
