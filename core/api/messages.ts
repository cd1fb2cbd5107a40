// Messages: the paged channel list, threads, sending, edits, pins, reactions, attachments and search.
// The completion steps (onQueryStarted) are the cache changes that go with a call; the optimistic
// ones are undone field by field when the call fails.
import { cacheTags, pinnedListTags } from '../cacheTags';
import {
  addAttachmentInLists,
  patchMessageInLists,
  placeCreatedMessage,
  replaceMessageInLists,
} from '../listPatches';
import { changesSince, eventGapMark, journalMark } from '../listJournal';
import {
  cursorChanged,
  cursorPosition,
  holdsPageBefore,
  MESSAGE_PAGE_SIZE,
  mergeMessagePage,
  messagesCacheKey,
  pageFromList,
  reconcilePage,
  RESYNC_MAX_PAGES,
  type MessageCursor,
} from '../messagePages';
import { compareNewestFirst } from '../messageOrder';
import { offlineRead } from '../offlineReads';
import { applyReactionChange } from '../reactions';
import type { Attachment, Message, MessageHit, MessagePage, PageSpan } from '../records';
import {
  cleanParams,
  serviceRequest,
  withOfflineFallback,
  type RequestMeta,
  type ServiceError,
  type ServiceResult,
} from '../transport';
import {
  channelPath,
  fileForm,
  messagePath,
  path,
  readWithFallback,
  retagFromEntry,
  settled,
  without,
  type ChannelArgs,
  type ChatEndpointBuilder,
  type MessageArgs,
  type OrgArgs,
  type Result,
} from './base';
import { current, isDraft } from '@reduxjs/toolkit';

export interface ListMessagesArgs extends ChannelArgs, MessageCursor {
  limit?: number;
}
export interface SendMessageArgs extends ChannelArgs {
  body: string;
  parent_message_id: string | null;
  client_msg_id: string;
}
export interface ReactionArgs extends MessageArgs {
  emoji: string;
  /** The signed-in user's id, for the optimistic change (not sent). */
  myId: string;
  /** The thread root when the message is a reply (not sent). */
  parentMessageId?: string | null;
}
export interface UploadAttachmentArgs extends MessageArgs {
  file: Blob;
  parentMessageId?: string | null;
}
export interface DeleteAttachmentArgs extends MessageArgs {
  attachmentId: string;
  parentMessageId?: string | null;
}

/** The channel's cached message list as the store holds it now. */
function cachedPage(state: unknown, key: string): MessagePage | undefined {
  const entry = (state as { chatApi?: { queries?: Record<string, { data?: unknown } | undefined> } }).chatApi
    ?.queries?.[key];
  return entry?.data as MessagePage | undefined;
}

type Fetched =
  { page: MessagePage; span: PageSpan; meta?: RequestMeta } | { error: ServiceError; meta?: RequestMeta };

/**
 * What a `listMessages` call asks of the service. A step back into history is the one page before
 * the cursor. Anything else (the first opening, an invalidation, a reconnect, a return online) is a
 * resync: the newest page, then older pages until they join the messages already loaded, so that
 * what arrived meanwhile shows and the list stays whole back to where the user had read. When the
 * list may hold stale messages (events missed while the socket was closed, rows read from the offline
 * database) the resync goes on until it has checked every loaded message; what lies beyond its last
 * page is then let go, to be paged in again.
 */
async function fetchMessagePages(
  args: ListMessagesArgs,
  limit: number,
  entry: MessagePage | undefined,
  signal: AbortSignal,
  gapMark: number,
): Promise<Fetched> {
  const get = (cursor: MessageCursor | undefined) =>
    serviceRequest<Message[]>(
      {
        url: `${channelPath(args)}/messages`,
        params: cleanParams({ before: cursor?.before, before_id: cursor?.beforeId, limit: args.limit }),
      },
      { signal },
    );
  const joinable = entry && !entry.fromCache && entry.items.length > 0 ? entry : undefined;
  if (!joinable || !holdsPageBefore(joinable, args)) {
    const result = await get(args);
    if (result.error !== undefined) return { error: result.error, meta: result.meta };
    const page = pageFromList(Array.isArray(result.data) ? result.data : [], limit);
    const oldest = page.items[page.items.length - 1];
    const span = { from: page.hasReachedStart ? null : oldest, to: cursorPosition(args) };
    // The newest page of a list not held yet is the whole list, just checked.
    if (span.to === null) page.checked = gapMark;
    return { page, span, meta: result.meta };
  }

  const loaded = new Set(joinable.items.map((m) => m.id));
  const oldestLoaded = joinable.items[joinable.items.length - 1];
  const checkAll = joinable.checked === undefined || joinable.checked < gapMark;
  const items: Message[] = [];
  let hasReachedStart = false;
  let joined = false;
  let meta: RequestMeta | undefined;
  let cursor: MessageCursor | undefined;
  let pages = 0;
  while (pages < RESYNC_MAX_PAGES) {
    const result = await get(cursor);
    if (result.error !== undefined) {
      if (pages === 0) return { error: result.error, meta: result.meta };
      break; // what was fetched still stands; the rest stays as loaded
    }
    pages += 1;
    meta ??= result.meta;
    const answer = Array.isArray(result.data) ? result.data : [];
    items.push(...answer);
    if (answer.length < limit) {
      hasReachedStart = joined = true;
      break;
    }
    const oldest = answer[answer.length - 1];
    joined = checkAll ? compareNewestFirst(oldest, oldestLoaded) >= 0 : answer.some((m) => loaded.has(m.id));
    if (joined) break;
    cursor = { before: oldest.created_at, beforeId: oldest.id };
  }
  const oldest = items[items.length - 1];
  const page: MessagePage = { items, hasReachedStart };
  // Every page the service gave: either it reached the loaded list's end (all checked), or the
  // pages ran out first and the rest of the list goes (a list that did not join is replaced anyway).
  if (checkAll ? joined || pages === RESYNC_MAX_PAGES : !joined && pages === RESYNC_MAX_PAGES) {
    page.checked = gapMark;
    if (!joined) page.whole = true;
  }
  return {
    page,
    span: { from: hasReachedStart || !oldest ? null : oldest, to: null },
    meta,
  };
}

export const messageEndpoints = (build: ChatEndpointBuilder) => ({
  // Messages
  listMessages: build.query<MessagePage, ListMessagesArgs>({
    async queryFn(args, api) {
      const limit = args.limit ?? MESSAGE_PAGE_SIZE;
      const key = messagesCacheKey(args.orgId, args.channelId);
      const mark = journalMark();
      const gapMark = eventGapMark();
      const result = await fetchMessagePages(
        args,
        limit,
        cachedPage(api.getState(), key),
        api.signal,
        gapMark,
      );
      if (!('error' in result)) {
        const page = reconcilePage(
          cachedPage(api.getState(), key),
          result.page,
          result.span,
          changesSince(key, mark),
        );
        return { data: page, meta: result.meta };
      }
      const read = offlineRead('listMessages');
      return (await withOfflineFallback<MessagePage>(
        result as ServiceResult<MessagePage>,
        read &&
          (async () => {
            const page = await read(args.orgId, args.channelId, {
              limit,
              before: args.before || undefined,
              beforeId: args.beforeId || undefined,
            });
            return { items: page.items, hasReachedStart: !!page.hasReachedStart, fromCache: true };
          }),
      )) as Result<MessagePage>;
    },
    serializeQueryArgs: ({ queryArgs }) => messagesCacheKey(queryArgs.orgId, queryArgs.channelId),
    forceRefetch: ({ currentArg, previousArg }) => cursorChanged(currentArg, previousArg),
    merge: (entry, page, { arg }) => mergeMessagePage(isDraft(entry) ? current(entry) : entry, page, arg),
    providesTags: (result, _error, { channelId }) => [
      ...(result?.items ?? []).map((m) => cacheTags.message(m.id)),
      cacheTags.messageList(channelId),
    ],
    // The cache computes a fetch's tags from the page it fetched (or upserted), but the entry
    // holds every page merged: provide one tag per message of the whole entry once it settles.
    onQueryStarted: retagFromEntry('listMessages', 'always'),
    keepUnusedDataFor: 300,
  }),
  getThread: build.query<Message[], MessageArgs>({
    queryFn: (args, api) => {
      const read = offlineRead('getThread');
      return readWithFallback(
        `${messagePath(args)}/thread`,
        api.signal,
        read && (() => read(args.orgId, args.messageId)),
      );
    },
    serializeQueryArgs: ({ queryArgs: { orgId, channelId, messageId } }) =>
      `getThread(${orgId}:${channelId}:${messageId})`,
    providesTags: (_result, _error, { messageId }) => [cacheTags.thread(messageId)],
    keepUnusedDataFor: 300,
  }),
  listPinnedMessages: build.query<Message[], ChannelArgs>({
    query: (args) => `${channelPath(args)}/messages/pinned`,
    providesTags: (_result, _error, { channelId }) => [cacheTags.pinned(channelId)],
  }),
  sendMessage: build.mutation<Message, SendMessageArgs>({
    query: (args) => ({
      url: `${channelPath(args)}/messages`,
      method: 'POST',
      body: without(args, 'orgId', 'channelId'),
    }),
    invalidatesTags: (_r, _e, { channelId }) => [cacheTags.channel(channelId), cacheTags.channelList()],
    async onQueryStarted(args, { dispatch, queryFulfilled }) {
      const sent = await settled(queryFulfilled);
      if (sent) dispatch(placeCreatedMessage(args.orgId, sent, [args.channelId]));
    },
  }),
  editMessage: build.mutation<Message, MessageArgs & { body: string }>({
    query: (args) => ({ url: messagePath(args), method: 'PATCH', body: { body: args.body } }),
    async onQueryStarted(args, { dispatch, queryFulfilled }) {
      const message = await settled(queryFulfilled);
      if (message) dispatch(replaceMessageInLists(args.orgId, args.channelId, message));
    },
  }),
  deleteMessage: build.mutation<unknown, MessageArgs>({
    query: (args) => ({ url: messagePath(args), method: 'DELETE' }),
    invalidatesTags: (_r, _e, { channelId, messageId }) => [
      cacheTags.message(messageId),
      cacheTags.messageList(channelId),
    ],
  }),
  pinMessage: build.mutation<Message, MessageArgs>({
    query: (args) => ({ url: `${messagePath(args)}/pin`, method: 'POST' }),
    invalidatesTags: (_r, error, { channelId }) => (error ? [] : pinnedListTags(channelId)),
    async onQueryStarted(args, { dispatch, queryFulfilled }) {
      const message = await settled(queryFulfilled);
      if (message) dispatch(replaceMessageInLists(args.orgId, args.channelId, message));
    },
  }),
  unpinMessage: build.mutation<Message, MessageArgs>({
    query: (args) => ({ url: `${messagePath(args)}/unpin`, method: 'POST' }),
    invalidatesTags: (_r, error, { channelId }) => (error ? [] : pinnedListTags(channelId)),
    async onQueryStarted(args, { dispatch, queryFulfilled }) {
      const message = await settled(queryFulfilled);
      if (message) dispatch(replaceMessageInLists(args.orgId, args.channelId, message));
    },
  }),
  addReaction: build.mutation<unknown, ReactionArgs>({
    query: (args) => ({
      url: `${messagePath(args)}/reactions`,
      method: 'POST',
      body: { emoji: args.emoji },
    }),
    async onQueryStarted(args, { dispatch, queryFulfilled }) {
      const undo = dispatch(
        patchMessageInLists(args, args.messageId, (m) =>
          applyReactionChange(m, args.emoji, args.myId, 'add'),
        ),
      );
      await queryFulfilled.catch(undo);
    },
  }),
  removeReaction: build.mutation<unknown, ReactionArgs>({
    query: (args) => ({ url: `${messagePath(args)}${path`/reactions/${args.emoji}`}`, method: 'DELETE' }),
    async onQueryStarted(args, { dispatch, queryFulfilled }) {
      const undo = dispatch(
        patchMessageInLists(args, args.messageId, (m) =>
          applyReactionChange(m, args.emoji, args.myId, 'remove'),
        ),
      );
      await queryFulfilled.catch(undo);
    },
  }),
  uploadAttachment: build.mutation<Attachment, UploadAttachmentArgs>({
    query: (args) => ({
      url: `${messagePath(args)}/attachments`,
      method: 'POST',
      body: fileForm(args.file),
    }),
    async onQueryStarted(args, { dispatch, queryFulfilled }) {
      const attachment = await settled(queryFulfilled);
      if (attachment) dispatch(addAttachmentInLists(args, args.messageId, attachment));
    },
  }),
  deleteAttachment: build.mutation<unknown, DeleteAttachmentArgs>({
    query: (args) => ({
      url: `${messagePath(args)}${path`/attachments/${args.attachmentId}`}`,
      method: 'DELETE',
    }),
    async onQueryStarted(args, { dispatch, queryFulfilled }) {
      const undo = dispatch(
        patchMessageInLists(args, args.messageId, (m) => {
          const index = (m.attachments ?? []).findIndex((a) => a.id === args.attachmentId);
          if (index >= 0) m.attachments.splice(index, 1);
        }),
      );
      await queryFulfilled.catch(undo);
    },
  }),
  searchMessages: build.query<MessageHit[], OrgArgs & { q: string }>({
    query: ({ orgId, q }) => ({
      url: path`/organizations/${orgId}/channels/messages/search`,
      params: { q },
    }),
  }),
  listAllPinnedMessages: build.query<MessageHit[], OrgArgs>({
    query: ({ orgId }) => path`/organizations/${orgId}/channels/pinned`,
    providesTags: [cacheTags.allPinned()],
  }),
  listSentMessages: build.query<MessageHit[], OrgArgs>({
    query: ({ orgId }) => path`/organizations/${orgId}/channels/sent`,
    providesTags: [cacheTags.sent()],
  }),
});
