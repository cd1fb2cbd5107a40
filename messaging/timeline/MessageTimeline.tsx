// The top-level messages of one channel, oldest at the top: pages back into older history as the
// user scrolls up, groups and separates days, marks where the unread messages begin, jumps to a
// message named in the address, follows new messages while the view is at the bottom and shows
// the user's unsent messages after the service's. Data comes only from the response cache; realtime
// events patch the same cached list, so nothing here merges events.
import { Fragment, useEffect, useMemo, useState } from 'react';
import { chatApi } from '../../core/chatApi';
import { MESSAGE_PAGE_SIZE, type MessageCursor } from '../../core/messagePages';
import type { Message } from '../../core/records';
import { prefillChannelMembers, prefillMessages } from '../../state/prefill';
import { isOfflineError } from '../../core/transport';
import { Button } from '../../kit/components/Button';
import { Spinner } from '../../kit/components/Spinner';
import { EmojiText } from '../../kit/emoji/EmojiText';
import { useAppDispatch, useAppSelector } from '../../state/hooks';
import { selectMyId } from '../../state/selectors';
import { MessageRow, type MessageRowProps } from '../message/MessageRow';
import { PendingMessageRow } from './timelinePendingRow';
import { PlaceholderRows } from './timelinePlaceholders';
import { useChannelOutbox } from './timelineOutbox';
import { NewMessageAnnouncer } from './NewMessageAnnouncer';
import { useMarkChannelRead } from './useMarkChannelRead';
import { useTimelineScroll } from './useTimelineScroll';
import {
  pendingCompactFlags,
  selectPendingEntries,
  TIMELINE_PLACEHOLDER_ROWS,
  timelineRows,
  firstUnreadId,
} from './timelineRules';
import './timeline.css';

export interface MessageTimelineProps {
  orgId: string;
  channelId: string;
  /** The channel's `unread_count` when it was opened; kept while the channel stays open. */
  unreadCountOnOpen: number;
  /** The message named in the address (`?m=`), if any. */
  highlightMessageId?: string | null;
  onOpenThread?: (message: Message) => void;
  onOpenCodeSession?: (sessionId: string) => void;
  onOpenProfile?: (userId: string) => void;
  /** The message actions' hover toolbar, handed to every row. */
  actions?: MessageRowProps['actions'];
}

/** The longest the first fetch waits for the offline database (a blocked database must not stall it). */
const PREFILL_WAIT_MS = 1000;

/**
 * Fills an empty list from the offline database before the service is asked, so the service's answer
 * always arrives after (and merges over) the cached rows, and the list counts as loading until then.
 * True once the list may be fetched.
 */
function usePrefill(orgId: string, channelId: string): boolean {
  const dispatch = useAppDispatch();
  const cached = useAppSelector(
    (state) => chatApi.endpoints.listMessages.select({ orgId, channelId })(state).data !== undefined,
  );
  const [done, setDone] = useState(cached);
  useEffect(() => {
    if (done) return;
    let alive = true;
    void dispatch(prefillChannelMembers(orgId, channelId));
    const wait = new Promise((resolve) => setTimeout(resolve, PREFILL_WAIT_MS));
    void Promise.race([dispatch(prefillMessages(orgId, channelId)), wait]).then(() => {
      if (alive) setDone(true);
    });
    return () => {
      alive = false;
    };
  }, [channelId, dispatch, done, orgId]);
  return done;
}

export function MessageTimeline(props: MessageTimelineProps) {
  // The view state (cursor, unread count on open, first scroll, snapshot) belongs to one channel.
  return <TimelineView key={`${props.orgId}:${props.channelId}`} {...props} />;
}

function TimelineView({
  orgId,
  channelId,
  unreadCountOnOpen,
  highlightMessageId = null,
  onOpenThread,
  onOpenCodeSession,
  onOpenProfile,
  actions,
}: MessageTimelineProps) {
  const myId = useAppSelector(selectMyId);
  const [unreadAtOpen] = useState(unreadCountOnOpen);
  const [cursor, setCursor] = useState<MessageCursor | null>(null);
  const prefilled = usePrefill(orgId, channelId);

  const query = chatApi.useListMessagesQuery(
    {
      orgId,
      channelId,
      before: cursor?.before ?? undefined,
      beforeId: cursor?.beforeId ?? undefined,
      limit: MESSAGE_PAGE_SIZE,
    },
    { refetchOnMountOrArgChange: true, skip: !prefilled },
  );
  const page = query.data;
  const items = useMemo(() => page?.items ?? [], [page]);
  const hasList = page !== undefined;
  const hasReachedStart = !!page?.hasReachedStart;
  const fetching = query.isFetching;
  const members = chatApi.useListChannelMembersQuery({ orgId, channelId }).data;

  const outbox = useChannelOutbox(channelId);
  const pending = useMemo(() => selectPendingEntries(outbox, items, null), [outbox, items]);
  const newest = items[0];
  const newestId = newest?.id;
  const newestPendingId = pending[pending.length - 1]?.client_msg_id;
  // The divider is placed by the unread count on the service's first answer, then stays above that
  // message: messages arriving later are newer still and must not move it down the list. While the
  // count reaches past the loaded messages (or only the offline copy is shown) it is placed again.
  const [dividerAnchor, setDividerAnchor] = useState<string | null | undefined>(undefined);
  const placedDivider = dividerAnchor === undefined ? firstUnreadId(items, unreadAtOpen) : dividerAnchor;
  if (
    dividerAnchor === undefined &&
    page !== undefined &&
    !page.fromCache &&
    (placedDivider !== null || unreadAtOpen <= 0)
  )
    setDividerAnchor(placedDivider);
  const rows = useMemo(() => timelineRows(items, placedDivider), [items, placedDivider]);
  const pendingCompact = useMemo(() => pendingCompactFlags(pending, newest, myId), [pending, newest, myId]);
  const highlightLoaded = !!highlightMessageId && items.some((m) => m.id === highlightMessageId);

  useMarkChannelRead(orgId, channelId, newestId);
  const { viewportRef, sentinelRef, contentRef, onScroll } = useTimelineScroll({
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
    pendingCount: pending.length,
    newestPendingId,
  });

  const loadingFirst = !hasList && (query.isLoading || query.isFetching || query.isUninitialized);
  // Without a list, only an unreachable service (and nothing cached) means there is nothing to show;
  // any other failure says nothing about the channel being empty.
  const failedFirst = !hasList && !loadingFirst && query.isError && !isOfflineError(query.error);
  const showBeginning = hasReachedStart && items.length > 0;
  const olderInFlight = !!cursor && fetching;

  return (
    <div
      ref={viewportRef}
      onScroll={onScroll}
      data-timeline={channelId}
      // Reachable with Tab, so the arrow and page keys scroll the history.
      tabIndex={0}
      role="region"
      aria-label="Messages"
      className="min-h-0 flex-1 overflow-y-auto overflow-x-hidden focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
    >
      <NewMessageAnnouncer newest={newest} myId={myId} />
      <div ref={contentRef} className="flex min-h-full flex-col justify-end pb-3">
        {loadingFirst ? (
          <PlaceholderRows count={TIMELINE_PLACEHOLDER_ROWS} />
        ) : (
          <>
            {showBeginning ? (
              <div className="px-4 pb-2 pt-8">
                <p className="text-base font-semibold">This is the very beginning of the conversation</p>
                <p className="text-sm text-muted-foreground">Every message ever sent here starts below.</p>
              </div>
            ) : hasReachedStart ? null : (
              <div
                ref={sentinelRef}
                data-timeline-top
                className="flex h-10 shrink-0 items-center justify-center text-xs text-muted-foreground"
              >
                {olderInFlight ? (
                  <Spinner size={14} label="Loading older messages" />
                ) : page?.fromCache && !fetching ? (
                  "You're offline — older history is unavailable."
                ) : null}
              </div>
            )}

            {failedFirst ? (
              <div className="flex flex-1 flex-col items-center justify-center gap-2 px-4 py-12 text-center">
                <p className="text-sm text-muted-foreground">Couldn't load the messages.</p>
                <Button variant="outline" size="sm" onClick={() => void query.refetch()}>
                  Try again
                </Button>
              </div>
            ) : items.length === 0 && pending.length === 0 ? (
              <div className="flex flex-1 flex-col items-center justify-center px-4 py-12 text-center">
                <p className="text-base font-semibold">No messages yet</p>
                <p className="text-sm text-muted-foreground">
                  <EmojiText text="Say hello 👋 to get the conversation started." size={16} />
                </p>
              </div>
            ) : null}

            {rows.map((row) => (
              <Fragment key={row.message.id}>
                {row.daySeparator ? (
                  <div className="my-2 flex items-center gap-3 px-4" role="separator">
                    <div className="h-px flex-1 bg-border" />
                    <span className="text-xs font-medium text-muted-foreground">{row.daySeparator}</span>
                    <div className="h-px flex-1 bg-border" />
                  </div>
                ) : null}
                {row.unreadDivider ? (
                  <div data-unread-divider className="my-1 flex items-center gap-3 px-4" role="separator">
                    <div className="h-px flex-1 bg-destructive" />
                    <span className="text-xs font-semibold text-destructive">New messages</span>
                    <div className="h-px flex-1 bg-destructive" />
                  </div>
                ) : null}
                <MessageRow
                  message={row.message}
                  orgId={orgId}
                  channelId={channelId}
                  compact={row.compact}
                  highlighted={row.message.id === highlightMessageId}
                  members={members}
                  myId={myId}
                  onOpenThread={onOpenThread}
                  onOpenProfile={onOpenProfile}
                  onOpenCodeSession={onOpenCodeSession}
                  actions={actions}
                />
              </Fragment>
            ))}

            {pending.map((entry, index) => (
              <PendingMessageRow key={entry.client_msg_id} entry={entry} compact={pendingCompact[index]} />
            ))}
          </>
        )}
        <div data-timeline-bottom aria-hidden className="h-px shrink-0" />
      </div>
    </div>
  );
}
