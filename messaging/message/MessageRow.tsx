// One service message in a list: the timeline, the thread panel and the pinned view all draw
// messages with this row. Full rows carry the author line; compact rows continue a group.
import { Pin } from 'lucide-react';
import {
  memo,
  useEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import type { ChannelMember, Message } from '../../core/records';
import { cn } from '../../kit/cn';
import { Avatar } from '../../kit/pieces/Avatar';
import { useAppDispatch } from '../../state/hooks';
import { removeAttachment, toggleReaction } from './messageActions';
import { MessageAttachments } from './MessageAttachments';
import { MessageBody } from './MessageBody';
import { MessageEditor } from './MessageEditor';
import { MessageReactions } from './MessageReactions';
import type { MessageRowControls } from './MessageToolbar';
import { ReactionPicker } from './ReactionPicker';
import { ThreadSummary } from './ThreadSummary';
import { gutterTime, headerTime } from '../timeline/timelineRules';

export interface MessageRowProps {
  message: Message;
  orgId: string;
  channelId: string;
  compact?: boolean;
  /** Plays the highlight flash (a message named in the address). */
  highlighted?: boolean;
  members?: readonly ChannelMember[];
  myId?: string | null;
  onOpenThread?: (message: Message) => void;
  onOpenProfile?: (userId: string) => void;
  onOpenCodeSession?: (sessionId: string) => void;
  /** Whether to show the thread summary under a top-level message with replies (default true). */
  showThreadSummary?: boolean;
  /**
   * The hover toolbar of the message actions (`renderMessageActions`), placed at the row's top right
   * while it is hovered. A row with actions also lets its reaction pills toggle, offers "Add
   * reaction" after them and, on the user's own messages, "Remove attachment" and editing in place.
   */
  actions?: (message: Message, row: MessageRowControls) => ReactNode;
}

/**
 * The hover toolbar at the row's top right, mounted only while the pointer is over the row, the focus
 * is inside it, or one of the toolbar's menus, pickers or dialogs holds it: a list keeps no idle
 * toolbars, and hovering changes this host only, never the row around it.
 */
function HoverToolbar({
  rowRef,
  render,
}: {
  rowRef: RefObject<HTMLDivElement | null>;
  render: (holdToolbar: (held: boolean) => void) => ReactNode;
}) {
  const [pointer, setPointer] = useState(false);
  const [focus, setFocus] = useState(false);
  const [held, setHeld] = useState(false);

  useEffect(() => {
    const row = rowRef.current;
    if (!row) return;
    setPointer(row.matches(':hover'));
    setFocus(row.contains(document.activeElement));
    const enter = () => setPointer(true);
    const leave = () => setPointer(false);
    const focusIn = () => setFocus(true);
    const focusOut = (event: FocusEvent) => {
      if (!row.contains(event.relatedTarget as Node | null)) setFocus(false);
    };
    row.addEventListener('mouseenter', enter);
    row.addEventListener('mouseleave', leave);
    row.addEventListener('focusin', focusIn);
    row.addEventListener('focusout', focusOut);
    return () => {
      row.removeEventListener('mouseenter', enter);
      row.removeEventListener('mouseleave', leave);
      row.removeEventListener('focusin', focusIn);
      row.removeEventListener('focusout', focusOut);
    };
  }, [rowRef]);

  if (!pointer && !focus && !held) return null;
  return <div className="absolute -top-3 right-4 z-10 flex">{render(setHeld)}</div>;
}

/** A double-click on these opens nothing: the user is following a link or using a control. */
const INTERACTIVE = 'a, button, input, textarea, select, [contenteditable=""], [contenteditable="true"]';

function MessageRowView({
  message,
  orgId,
  channelId,
  compact = false,
  highlighted = false,
  members,
  myId,
  onOpenThread,
  onOpenProfile,
  onOpenCodeSession,
  showThreadSummary = true,
  actions,
}: MessageRowProps) {
  const dispatch = useAppDispatch();
  const [editing, setEditing] = useState(false);
  const rowRef = useRef<HTMLDivElement>(null);
  const [pickingReaction, setPickingReaction] = useState(false);
  const place = useMemo(() => ({ orgId, channelId }), [orgId, channelId]);
  const topLevel = !message.parent_message_id;
  const own = !!myId && message.author_id === myId;
  const authorName = message.author_name?.trim() || '';
  const onDoubleClick = (event: MouseEvent<HTMLDivElement>) => {
    if (!topLevel || !onOpenThread || editing) return;
    const target = event.target as Element | null;
    if (target?.closest?.(INTERACTIVE)) return;
    onOpenThread(message);
  };
  const react = (emoji: string) => void dispatch(toggleReaction(place, message, emoji));
  const renderToolbar = (holdToolbar: (held: boolean) => void) =>
    actions?.(message, {
      place,
      own,
      startEditing: () => setEditing(true),
      holdToolbar,
      openThread: topLevel && onOpenThread ? () => onOpenThread(message) : undefined,
    });

  return (
    <div
      ref={rowRef}
      id={`message-${message.id}`}
      data-message-id={message.id}
      data-compact={compact || undefined}
      onDoubleClick={onDoubleClick}
      className={cn(
        'group relative flex gap-3 px-4 py-0.5 hover:bg-muted',
        !compact && 'mt-2 pt-1',
        highlighted && 'animate-message-flash',
      )}
    >
      <div className="flex w-10 shrink-0 justify-center">
        {compact ? (
          <time
            dateTime={message.created_at}
            className="invisible mt-[3px] select-none whitespace-nowrap text-[10px] leading-5 text-muted-foreground group-hover:visible"
          >
            {gutterTime(message.created_at)}
          </time>
        ) : onOpenProfile ? (
          <button
            type="button"
            aria-label={`View ${authorName || 'user'}'s profile`}
            onClick={() => onOpenProfile(message.author_id)}
            className="mt-0.5 h-10 rounded-full"
          >
            <Avatar name={authorName || '?'} image={message.author_image} size="lg" />
          </button>
        ) : (
          <Avatar name={authorName || '?'} image={message.author_image} size="lg" className="mt-0.5" />
        )}
      </div>

      <div className="min-w-0 flex-1">
        {compact ? null : (
          <div className="flex items-baseline gap-2">
            {onOpenProfile ? (
              <button
                type="button"
                onClick={() => onOpenProfile(message.author_id)}
                className="truncate text-sm font-semibold hover:underline"
              >
                {authorName || 'Unknown'}
              </button>
            ) : (
              <span className="truncate text-sm font-semibold">{authorName || 'Unknown'}</span>
            )}
            <time dateTime={message.created_at} className="shrink-0 text-xs text-muted-foreground">
              {headerTime(message.created_at)}
            </time>
            {message.is_pinned ? (
              <span className="inline-flex shrink-0 items-center gap-1 text-xs text-muted-foreground">
                <Pin className="h-3 w-3" aria-hidden />
                Pinned
              </span>
            ) : null}
          </div>
        )}

        {editing ? (
          <MessageEditor message={message} place={place} members={members} onDone={() => setEditing(false)} />
        ) : (
          <div className={cn('text-sm', message.edited_at && 'message-edited-inline')}>
            <MessageBody
              body={message.body}
              members={members}
              orgId={orgId}
              channelId={channelId}
              onOpenCodeSession={onOpenCodeSession}
            />
            {message.edited_at ? (
              <span className="ml-1 text-xs text-muted-foreground" title={message.edited_at}>
                (edited)
              </span>
            ) : null}
          </div>
        )}

        <MessageAttachments
          attachments={message.attachments ?? []}
          onRemove={actions && own ? (id) => void dispatch(removeAttachment(place, message, id)) : undefined}
        />
        <MessageReactions
          reactions={message.reactions ?? []}
          myId={myId}
          members={members}
          onToggle={actions ? react : undefined}
          addReaction={
            actions ? (
              <span className={cn('inline-flex', !pickingReaction && 'invisible group-hover:visible')}>
                <ReactionPicker
                  onPick={react}
                  onOpenChange={setPickingReaction}
                  className="inline-flex h-6 w-7 items-center justify-center rounded-full border bg-muted text-muted-foreground hover:bg-accent hover:text-foreground"
                />
              </span>
            ) : undefined
          }
        />
        {showThreadSummary && topLevel && message.reply_count > 0 ? (
          <ThreadSummary orgId={orgId} channelId={channelId} message={message} onOpen={onOpenThread} />
        ) : null}
      </div>

      {actions && !editing ? <HoverToolbar rowRef={rowRef} render={renderToolbar} /> : null}
    </div>
  );
}

export const MessageRow = memo(MessageRowView);
