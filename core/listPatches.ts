// Changes to the cached lists of the response cache: the one family of patches that completion
// steps, the outbox and the realtime handling all use.
//
// - Only entries already in the cache change; a list that is not cached stays so.
// - A change edits the list in place (only what it touches), so an optimistic change can be undone
//   field by field and a change that touches nothing leaves the entry as it was.
// - Every rule is idempotent: applying a message twice, from the send answer and from its realtime
//   echo in either order, leaves it once, in the same place.
import { chatApiUtil } from './api/base';
import { noteListChange, type JournalNote } from './listJournal';
import { compareNewestFirst } from './messageOrder';
import { messagesCacheKey } from './messagePages';
import { mentionsUser } from './bodyTokens';
import type { Attachment, Channel, Message } from './records';

type Dispatch = (action: unknown) => unknown;
export type ListThunk<R = void> = (dispatch: Dispatch, getState: () => unknown) => R;

/**
 * Edits a list in place; may return a replacement list instead. `note` says what it does to one
 * message, for the journal that a fetch of a message list on its way folds in (core/listJournal.ts).
 */
export type ListChange<T> = ((list: T[]) => T[] | void) & { note?: JournalNote };

function noted<T>(change: (list: T[]) => T[] | void, note: JournalNote): ListChange<T> {
  return Object.assign(change, { note });
}

interface Undoable {
  undo(): void;
}

// ---- the entries ----

/** Changes the channel's cached message list; the page's other fields stay. */
export function patchChannelMessages(
  orgId: string,
  channelId: string,
  change: ListChange<Message>,
): ListThunk<Undoable> {
  return (dispatch) => {
    // Journaled even when the list has no data yet: a first fetch on its way folds it in.
    if (change.note) noteListChange(messagesCacheKey(orgId, channelId), change.note);
    return dispatch(
      chatApiUtil().updateQueryData('listMessages', { orgId, channelId }, (page) => {
        const next = change(page.items);
        if (next && next !== page.items) page.items = next;
      }),
    ) as Undoable;
  };
}

/**
 * Lets go of all but the newest `keep` messages of the channel's cached list (kept in the offline
 * database; paging back fetches them again). A channel followed live would otherwise hold and draw
 * every message that arrived while it was open.
 */
export function keepNewestMessages(orgId: string, channelId: string, keep: number): ListThunk {
  return (dispatch) => {
    dispatch(
      chatApiUtil().updateQueryData('listMessages', { orgId, channelId }, (page) => {
        if (page.items.length <= keep) return;
        page.items.splice(keep);
        page.hasReachedStart = false;
      }),
    );
  };
}

/** Changes the cached thread of `parentId` in the channel. */
export function patchThread(
  orgId: string,
  channelId: string,
  parentId: string,
  change: ListChange<Message>,
): ListThunk<Undoable> {
  return (dispatch) =>
    dispatch(
      chatApiUtil().updateQueryData('getThread', { orgId, channelId, messageId: parentId }, (replies) => {
        const next = change(replies);
        if (next && next !== replies) return next;
      }),
    ) as Undoable;
}

/** Changes the organisation's cached channel list. */
export function patchMyChannels(orgId: string, change: ListChange<Channel>): ListThunk<Undoable> {
  return (dispatch) =>
    dispatch(
      chatApiUtil().updateQueryData('listMyChannels', { orgId }, (channels) => {
        const next = change(channels);
        if (next && next !== channels) return next;
      }),
    ) as Undoable;
}

/** Changes the channel's cached pinned list. */
export function patchPinned(
  orgId: string,
  channelId: string,
  change: ListChange<Message>,
): ListThunk<Undoable> {
  return (dispatch) =>
    dispatch(
      chatApiUtil().updateQueryData('listPinnedMessages', { orgId, channelId }, (pinned) => {
        const next = change(pinned);
        if (next && next !== pinned) return next;
      }),
    ) as Undoable;
}

// ---- list changes ----

/**
 * Puts a top-level message where the list's order (newest first, ties by id) puts it, replacing any
 * copy with its id. A new message is newer than every other, so it goes first.
 */
export function insertMessage(message: Message): ListChange<Message> {
  return noted(
    (items) => {
      const index = items.findIndex((m) => m.id === message.id);
      if (index >= 0) items.splice(index, 1);
      const at = items.findIndex((m) => compareNewestFirst(message, m) < 0);
      items.splice(at < 0 ? items.length : at, 0, message);
    },
    { kind: 'put', id: message.id, message },
  );
}

/** Appends `message` unless an item with its id is there. */
export function appendIfAbsent(message: Message): ListChange<Message> {
  return (items) => {
    if (!items.some((m) => m.id === message.id)) items.push(message);
  };
}

/** Replaces the item with `message`'s id by `message`; never adds it. */
export function replaceById(message: Message): ListChange<Message> {
  return noted(
    (items) => {
      const index = items.findIndex((m) => m.id === message.id);
      if (index >= 0) items[index] = message;
    },
    { kind: 'replace', id: message.id, message },
  );
}

/** Removes the item (a message, a channel…) with the given id. */
export function removeById<T extends { id: string }>(id: string): ListChange<T> {
  return noted(
    (items) => {
      const index = items.findIndex((m) => m.id === id);
      if (index >= 0) items.splice(index, 1);
    },
    { kind: 'remove', id },
  );
}

/** Changes the item with the given id in place. */
export function changeById<T extends { id: string }>(id: string, change: (item: T) => void): ListChange<T> {
  return noted(
    (items) => {
      const item = items.find((m) => m.id === id);
      if (item) change(item);
    },
    { kind: 'touch', id },
  );
}

function later(a: string | null | undefined, b: string | null | undefined): string | null {
  return (a ?? '') >= (b ?? '') ? (a ?? null) : (b ?? null);
}

/** Raises the parent's `thread_last_reply_at` to the reply's time when that is later. */
function touchThread(parentId: string, reply: Message): ListChange<Message> {
  return changeById(parentId, (parent) => {
    parent.thread_last_reply_at = later(parent.thread_last_reply_at, reply.created_at);
  });
}

/** Counts a reply on its parent: one more reply, and the last reply time raised to it. */
function countReply(parentId: string, reply: Message): ListChange<Message> {
  return changeById(parentId, (parent) => {
    parent.reply_count = (parent.reply_count ?? 0) + 1;
    parent.thread_last_reply_at = later(parent.thread_last_reply_at, reply.created_at);
  });
}

/** Raises the unread counter (and the mention mark) of the message's channel. */
function countUnread(message: Message, myId: string | null): ListChange<Channel> {
  return changeById(message.channel_id, (channel) => {
    channel.unread_count = (channel.unread_count ?? 0) + 1;
    channel.has_unread_mention =
      channel.has_unread_mention === true ||
      (typeof message.body === 'string' && mentionsUser(message.body, myId));
  });
}

// ---- counters that must move once per message ----

// Counters are not idempotent by themselves: a reply reaches a client as the send answer, as its
// realtime echo, or both (the sender's own session), and only the first may count it. Each store
// remembers the ids it counted lately; the oldest are forgotten, long after any echo could still come.
const countedByStore = new WeakMap<object, Set<string>>();
const COUNTED_LIMIT = 5000;

function countOnce(getState: () => unknown, key: string): boolean {
  let counted = countedByStore.get(getState);
  if (!counted) countedByStore.set(getState, (counted = new Set()));
  if (counted.has(key)) return false;
  counted.add(key);
  if (counted.size > COUNTED_LIMIT) counted.delete(counted.values().next().value as string);
  return true;
}

// ---- what a message's arrival changes ----

/**
 * A message the service created, from the send answer or from the realtime echo: the same change
 * whichever comes first. A top-level message takes its place in the channel's list; a reply joins
 * its parent's cached thread (when its channel is one of `threadChannels`) and is counted once on
 * the parent.
 */
export function placeCreatedMessage(
  orgId: string,
  message: Message,
  threadChannels: readonly string[],
): ListThunk {
  return (dispatch, getState) => {
    const channelId = message.channel_id;
    const parentId = message.parent_message_id;
    if (!parentId) {
      dispatch(patchChannelMessages(orgId, channelId, insertMessage(message)));
      return;
    }
    const change = countOnce(getState, `reply:${orgId}:${message.id}`)
      ? countReply(parentId, message)
      : touchThread(parentId, message);
    dispatch(patchChannelMessages(orgId, channelId, change));
    if (threadChannels.includes(channelId)) {
      dispatch(patchThread(orgId, channelId, parentId, appendIfAbsent(message)));
    }
  };
}

/**
 * Someone else's new top-level message outside the open channel: the channel's unread count, once, in
 * the channel list and in the cached channel record (which the channel page reads when it is opened
 * again, so that it shows where the unread messages begin).
 */
export function countUnreadMessage(orgId: string, message: Message, myId: string | null): ListThunk {
  return (dispatch, getState) => {
    if (!countOnce(getState, `unread:${orgId}:${message.id}`)) return;
    const change = countUnread(message, myId);
    dispatch(patchMyChannels(orgId, change));
    dispatch(
      chatApiUtil().updateQueryData('getChannel', { orgId, channelId: message.channel_id }, (channel) => {
        change([channel]);
      }),
    );
  };
}

interface MessageLocation {
  orgId: string;
  channelId: string;
  /** The thread root when the message is a reply; its cached thread is changed too. */
  parentMessageId?: string | null;
}

/**
 * Changes a message in place in the channel's cached list and, for a reply, in its parent's cached
 * thread. Returns (as the thunk's result) an undo that restores exactly the fields the change touched.
 */
export function patchMessageInLists(
  where: MessageLocation,
  messageId: string,
  change: (message: Message) => void,
): ListThunk<() => void> {
  return (dispatch) => {
    const patches = [
      dispatch(patchChannelMessages(where.orgId, where.channelId, changeById(messageId, change))) as Undoable,
    ];
    if (where.parentMessageId) {
      const inThread = patchThread(
        where.orgId,
        where.channelId,
        where.parentMessageId,
        changeById(messageId, change),
      );
      patches.push(dispatch(inThread) as Undoable);
    }
    return () => {
      for (const patch of patches.reverse()) patch.undo();
    };
  };
}

/** The service's copy replaces the cached one (by id) in the channel's list and, for a reply, its thread. */
export function replaceMessageInLists(orgId: string, channelId: string, message: Message): ListThunk {
  return (dispatch) => {
    dispatch(patchChannelMessages(orgId, channelId, replaceById(message)));
    if (message.parent_message_id) {
      dispatch(patchThread(orgId, channelId, message.parent_message_id, replaceById(message)));
    }
  };
}

/** Adds an attachment to a cached message unless one with the same id is already there. */
export function addAttachmentInLists(
  where: MessageLocation,
  messageId: string,
  attachment: Attachment,
): ListThunk<() => void> {
  return patchMessageInLists(where, messageId, (message) => {
    if (!Array.isArray(message.attachments)) message.attachments = [];
    if (!message.attachments.some((a) => a.id === attachment.id)) message.attachments.push(attachment);
  });
}
