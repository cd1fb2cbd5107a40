// What the actions on a message row do: react, pin or unpin, copy, edit, delete and remove an
// attachment. Each is a thunk (`dispatch(pinOrUnpin(where, message))`) that reads the signed-in user
// from the store, calls the service through the catalogue (whose completion steps change the cached
// lists) and raises the action's toast. None of them throws.
import { chatApi } from '../../core/chatApi';
import { reactionToggle } from '../../core/reactions';
import type { Message } from '../../core/records';
import { toast } from '../../kit/toast';
import { selectMyId } from '../../state/selectors';
import type { AppDispatch, RootState } from '../../state/store';

export const QUICK_REACTIONS = ['✅', '👀', '🙌'] as const;

export const ACTION_TEXTS = {
  pinned: 'Pinned to channel.',
  unpinned: 'Unpinned.',
  pinFailed: "Couldn't pin that message.",
  unpinFailed: "Couldn't unpin that message.",
  copied: 'Message copied.',
  copyFailed: "Couldn't copy that message.",
  editFailed: "Couldn't save that edit.",
  deleteFailed: "Couldn't delete that message.",
} as const;

/** Where a message lives: the call's path and the cached lists its changes go to. */
export interface MessagePlace {
  orgId: string;
  channelId: string;
}

type Thunk<R> = (dispatch: AppDispatch, getState: () => RootState) => R;

// The rows read nothing of these calls' state, so they are not tracked in the store.
const UNTRACKED = { track: false } as const;

function isMine(message: Pick<Message, 'author_id'>, myId: string | null): boolean {
  return !!myId && message.author_id === myId;
}

/** Edit, delete and attachment removal are offered on the user's own messages only. */
export function selectIsOwnMessage(state: RootState, message: Pick<Message, 'author_id'>): boolean {
  return isMine(message, selectMyId(state));
}

/**
 * Adds the user's reaction, or removes it when the user is among the emoji's reactors. The change
 * shows at once and is undone when the call fails, without a toast.
 */
export function toggleReaction(place: MessagePlace, message: Message, emoji: string): Thunk<Promise<void>> {
  return async (dispatch, getState) => {
    const myId = selectMyId(getState());
    if (!myId) return;
    const args = {
      ...place,
      messageId: message.id,
      emoji,
      myId,
      parentMessageId: message.parent_message_id ?? null,
    };
    const endpoint =
      reactionToggle(message, emoji, myId) === 'remove'
        ? chatApi.endpoints.removeReaction
        : chatApi.endpoints.addReaction;
    await dispatch(endpoint.initiate(args, UNTRACKED));
  };
}

/** Pins an unpinned message and unpins a pinned one; the answer replaces the cached message. */
export function pinOrUnpin(place: MessagePlace, message: Message): Thunk<Promise<void>> {
  return async (dispatch) => {
    const args = { ...place, messageId: message.id };
    if (message.is_pinned) {
      const result = await dispatch(chatApi.endpoints.unpinMessage.initiate(args, UNTRACKED));
      if ('error' in result) toast.error(ACTION_TEXTS.unpinFailed);
      else toast.success(ACTION_TEXTS.unpinned);
    } else {
      const result = await dispatch(chatApi.endpoints.pinMessage.initiate(args, UNTRACKED));
      if ('error' in result) toast.error(ACTION_TEXTS.pinFailed);
      else toast.success(ACTION_TEXTS.pinned);
    }
  };
}

/** Copies the body as stored: Markdown with its mention and slate tokens, not the shown names. */
export async function copyMessageText(message: Pick<Message, 'body'>): Promise<void> {
  try {
    await navigator.clipboard.writeText(message.body ?? '');
    toast.success(ACTION_TEXTS.copied);
  } catch {
    toast.error(ACTION_TEXTS.copyFailed);
  }
}

/**
 * Saves an edit. Answers whether the row may leave edit mode: false for a text that trims to
 * nothing (nothing is sent) and for a failed call (with its toast). An unchanged text is still sent.
 */
export function saveEdit(place: MessagePlace, message: Message, text: string): Thunk<Promise<boolean>> {
  return async (dispatch) => {
    const body = text.trim();
    if (!body) return false;
    const result = await dispatch(
      chatApi.endpoints.editMessage.initiate({ ...place, messageId: message.id, body }, UNTRACKED),
    );
    if ('error' in result) {
      toast.error(ACTION_TEXTS.editFailed);
      return false;
    }
    return true;
  };
}

/** The confirmation's sentence: attachments are mentioned only when the message has some. */
export function deleteConfirmationText(message: Pick<Message, 'attachments'>): string {
  return (message.attachments ?? []).length > 0
    ? "This message and its attachments will be permanently deleted for everyone. This can't be undone."
    : "This message will be permanently deleted for everyone. This can't be undone.";
}

/**
 * Deletes a message. The row is not removed here: the call refetches the channel's list and the
 * service's "message.deleted" event removes it.
 */
export function deleteMessage(place: MessagePlace, message: Message): Thunk<Promise<void>> {
  return async (dispatch) => {
    const result = await dispatch(
      chatApi.endpoints.deleteMessage.initiate({ ...place, messageId: message.id }, UNTRACKED),
    );
    if ('error' in result) toast.error(ACTION_TEXTS.deleteFailed);
  };
}

/** Removes an attachment at once, without asking; a failed call puts it back, without a toast. */
export function removeAttachment(
  place: MessagePlace,
  message: Message,
  attachmentId: string,
): Thunk<Promise<void>> {
  return async (dispatch) => {
    await dispatch(
      chatApi.endpoints.deleteAttachment.initiate(
        {
          ...place,
          messageId: message.id,
          attachmentId,
          parentMessageId: message.parent_message_id ?? null,
        },
        UNTRACKED,
      ),
    );
  };
}
