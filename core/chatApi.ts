// The API catalogue: every service operation with its cache tags, on one response cache (`chatApi`).
//
// Behaviour the rest of the client relies on:
// - one request for any number of subscribers of an entry; entries without subscribers are dropped
//   after 60 s (300 s for `listMessages` and `getThread`);
// - a finished mutation (with data or an error answer) invalidates its tags; invalidations that
//   arrive while any request is running are applied together once none is (`'delayed'`);
// - subscribed entries are fetched again when the network comes back, never on window focus
//   (the store connects the platform signals with `setupListeners`);
// - the six reads with an offline answer fall back to the offline database (core/offlineReads.ts);
// - `listMessages` keeps all pages of a channel in one entry (core/messagePages.ts).
// The completion steps below (onQueryStarted) are the cache changes that go with a call: the
// optimistic ones are undone field by field when the call fails.

import { createApi, type BaseQueryFn } from '@reduxjs/toolkit/query/react';
import { current, isDraft } from '@reduxjs/toolkit';
import {
  cursorChanged,
  MESSAGE_PAGE_SIZE,
  mergeMessagePage,
  messagesCacheKey,
  pageFromList,
  type MessageCursor,
} from './messagePages';
import { compareNewestFirst } from './messageOrder';
import { offlineRead } from './offlineReads';
import { applyReactionChange } from './reactions';
import type {
  AcceptInvitationResult,
  Attachment,
  AuthTokens,
  Channel,
  ChannelMember,
  ChannelType,
  CodeSession,
  Invitation,
  Message,
  MessageHit,
  MessagePage,
  Notification,
  Organization,
  OrgMember,
  PresenceStatus,
  PushSubscriptionInfo,
  Role,
  User,
  VapidPublicKey,
} from './records';
import { loadPersistedUser } from './session';
import {
  cleanParams,
  serviceRequest,
  withOfflineFallback,
  type RequestDescription,
  type RequestMeta,
  type ServiceError,
  type ServiceResult,
} from './transport';

// ---- arguments ----

export interface OrgArgs {
  orgId: string;
}
export interface ChannelArgs extends OrgArgs {
  channelId: string;
}
export interface MessageArgs extends ChannelArgs {
  messageId: string;
}
export interface SessionArgs extends ChannelArgs {
  sessionId: string;
}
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
export interface CreateChannelArgs extends OrgArgs {
  name: string;
  type: ChannelType | string;
  topic?: string;
  member_ids: string[];
  icon_emoji?: string;
}
export interface UpdateChannelArgs extends ChannelArgs {
  name?: string | null;
  topic?: string | null;
  description?: string | null;
}
export interface UpdateChannelMemberArgs extends ChannelArgs {
  userId: string;
  role?: string;
  is_starred?: boolean;
  is_muted?: boolean;
}
export interface UpdateMeArgs {
  full_name: string | null;
  title: string | null;
  phone: string | null;
}

export const CACHE_TAG_TYPES = [
  'Me',
  'Org',
  'Channel',
  'ChannelMember',
  'Message',
  'Thread',
  'PresenceStatus',
  'Notification',
  'Invitation',
  'Role',
  'CodeSession',
] as const;
export type CacheTagType = (typeof CACHE_TAG_TYPES)[number];

// ---- request building ----

/** A path whose interpolated values are each one percent-encoded segment. */
export function path(strings: TemplateStringsArray, ...values: (string | number)[]): string {
  return strings.reduce(
    (out, text, i) => out + text + (i < values.length ? encodeURIComponent(String(values[i])) : ''),
    '',
  );
}

/** The JSON body made of all arguments except those placed in the path. */
function without<T extends object, K extends keyof T>(args: T, ...keys: K[]): Omit<T, K> {
  const body = { ...args };
  for (const key of keys) delete body[key];
  return body;
}

function fileForm(file: Blob): FormData {
  const form = new FormData();
  form.append('file', file);
  return form;
}

const channelPath = ({ orgId, channelId }: ChannelArgs) =>
  path`/organizations/${orgId}/channels/${channelId}`;
const messagePath = (a: MessageArgs) => `${channelPath(a)}${path`/messages/${a.messageId}`}`;
const sessionPath = (a: SessionArgs) => `${channelPath(a)}${path`/code-sessions/${a.sessionId}`}`;

type Result<T> = { data: T; meta?: RequestMeta } | { error: ServiceError; meta?: RequestMeta };

const serviceBaseQuery: BaseQueryFn<RequestDescription, unknown, ServiceError, object, RequestMeta> = (
  args,
  api,
) => serviceRequest(args, { signal: api.signal }) as Promise<Result<unknown>>;

/** A read with an offline answer: the service first, the registered offline read when unreachable. */
async function readWithFallback<T>(
  request: RequestDescription,
  signal: AbortSignal,
  read: (() => Promise<T | null | undefined>) | undefined,
  dropErrorMeta = false,
): Promise<Result<T>> {
  const result = await serviceRequest<T>(request, { signal });
  return (await withOfflineFallback(result, read, { dropErrorMeta })) as Result<T>;
}

function signedInUserId(state: unknown): string | undefined {
  const id = (state as { auth?: { user?: { id?: unknown } | null } } | null)?.auth?.user?.id;
  return typeof id === 'string' ? id : loadPersistedUser()?.id;
}

const listTag = <T extends CacheTagType>(type: T, id: string) => ({ type, id });

// ---- the catalogue ----

export const chatApi = createApi({
  reducerPath: 'chatApi',
  baseQuery: serviceBaseQuery,
  tagTypes: CACHE_TAG_TYPES,
  keepUnusedDataFor: 60,
  refetchOnReconnect: true,
  refetchOnFocus: false,
  invalidationBehavior: 'delayed',
  endpoints: (build) => ({
    // Sign-in
    register: build.mutation<AuthTokens, Record<string, unknown>>({
      query: (body) => ({ url: '/auth/register', method: 'POST', body }),
    }),
    login: build.mutation<AuthTokens, Record<string, unknown>>({
      query: (body) => ({ url: '/auth/login', method: 'POST', body }),
    }),
    sendRegisterOtp: build.mutation<unknown, { email: string }>({
      query: (body) => ({ url: '/auth/otp/send-register', method: 'POST', body }),
    }),
    verifyRegisterOtp: build.mutation<AuthTokens, { email: string; otp: string }>({
      query: (body) => ({ url: '/auth/otp/verify-register', method: 'POST', body }),
    }),
    sendLoginOtp: build.mutation<unknown, { email: string }>({
      query: (body) => ({ url: '/auth/otp/send-login', method: 'POST', body }),
    }),
    verifyLoginOtp: build.mutation<AuthTokens, { email: string; otp: string }>({
      query: (body) => ({ url: '/auth/otp/verify-login', method: 'POST', body }),
    }),
    googleAuth: build.mutation<AuthTokens, { id_token: string }>({
      query: (body) => ({ url: '/auth/google', method: 'POST', body }),
    }),
    githubAuth: build.mutation<AuthTokens, { code: string }>({
      query: (body) => ({ url: '/auth/github', method: 'POST', body }),
    }),

    // Current user
    getMe: build.query<User, void>({
      query: () => '/users/me',
      providesTags: ['Me'],
    }),
    updateMe: build.mutation<User, UpdateMeArgs>({
      query: (body) => ({ url: '/users/me', method: 'PATCH', body }),
      invalidatesTags: ['Me'],
    }),
    uploadAvatar: build.mutation<User, { file: Blob }>({
      query: ({ file }) => ({ url: '/users/me/avatar', method: 'POST', body: fileForm(file) }),
      invalidatesTags: ['Me'],
    }),

    // Organisations, members, roles and invitations
    listOrganizations: build.query<Organization[], void>({
      queryFn: (_arg, api) => {
        const read = offlineRead('listOrganizations');
        return readWithFallback('/organizations', api.signal, read && (() => read()), true);
      },
      providesTags: ['Org'],
    }),
    createOrganization: build.mutation<Organization, { name: string; slug: string }>({
      query: (body) => ({ url: '/organizations', method: 'POST', body }),
      invalidatesTags: ['Org'],
    }),
    listOrgMembers: build.query<OrgMember[], OrgArgs>({
      query: ({ orgId }) => path`/organizations/${orgId}/members`,
    }),
    getMyRole: build.query<Role, OrgArgs>({
      query: ({ orgId }) => path`/organizations/${orgId}/roles/me`,
      providesTags: ['Role'],
    }),
    listRoles: build.query<Role[], OrgArgs>({
      query: ({ orgId }) => path`/organizations/${orgId}/roles`,
      providesTags: ['Role'],
    }),
    listInvitations: build.query<Invitation[], OrgArgs>({
      query: ({ orgId }) => path`/organizations/${orgId}/invitations`,
      providesTags: (result) => [
        ...(result ?? []).map((i) => listTag('Invitation', i.id)),
        listTag('Invitation', 'LIST'),
      ],
      onQueryStarted: retagFromEntry('listInvitations', 'after failure'),
    }),
    createInvitation: build.mutation<Invitation, OrgArgs & { email: string; role_id: string }>({
      query: ({ orgId, ...body }) => ({
        url: path`/organizations/${orgId}/invitations`,
        method: 'POST',
        body,
      }),
      invalidatesTags: [listTag('Invitation', 'LIST')],
    }),
    cancelInvitation: build.mutation<unknown, OrgArgs & { invitationId: string }>({
      query: ({ orgId, invitationId }) => ({
        url: path`/organizations/${orgId}/invitations/${invitationId}`,
        method: 'DELETE',
      }),
      invalidatesTags: [listTag('Invitation', 'LIST')],
    }),
    acceptInvitation: build.mutation<AcceptInvitationResult, { token: string }>({
      query: (body) => ({ url: '/invitations/accept', method: 'POST', body }),
      invalidatesTags: ['Org'],
    }),

    // Presence
    getMyPresenceStatus: build.query<PresenceStatus, void>({
      query: () => '/users/me/presence-status',
      providesTags: ['PresenceStatus'],
    }),
    setMyPresenceStatus: build.mutation<unknown, { emoji: string | null; status_text: string | null }>({
      query: (body) => ({ url: '/users/me/presence-status', method: 'PUT', body }),
      invalidatesTags: ['PresenceStatus'],
    }),
    listOnlineMembers: build.query<string[], OrgArgs>({
      query: ({ orgId }) => path`/organizations/${orgId}/chat/presence`,
    }),
    listPresenceStatuses: build.query<PresenceStatus[], OrgArgs>({
      query: ({ orgId }) => path`/organizations/${orgId}/chat/presence-statuses`,
    }),

    // Web Push
    getVapidPublicKey: build.query<VapidPublicKey, void>({
      query: () => '/push/vapid-public-key',
    }),
    subscribePush: build.mutation<unknown, PushSubscriptionInfo>({
      query: (body) => ({ url: '/users/me/push-subscriptions', method: 'POST', body }),
    }),
    unsubscribePush: build.mutation<unknown, { endpoint: string }>({
      query: ({ endpoint }) => ({
        url: '/users/me/push-subscriptions',
        method: 'DELETE',
        body: { endpoint },
      }),
    }),

    // Notifications and activity digest
    listNotifications: build.query<Notification[], { unreadOnly?: boolean } | void>({
      query: (args) => ({
        url: '/users/me/notifications',
        params: cleanParams({ unread_only: args ? args.unreadOnly : undefined }),
      }),
      providesTags: (result) => [
        ...(result ?? []).map((n) => listTag('Notification', n.id)),
        listTag('Notification', 'LIST'),
      ],
      onQueryStarted: retagFromEntry('listNotifications', 'after failure'),
    }),
    markNotificationRead: build.mutation<unknown, { notificationId: string }>({
      query: ({ notificationId }) => ({
        url: path`/users/me/notifications/${notificationId}/read`,
        method: 'PATCH',
      }),
      invalidatesTags: [listTag('Notification', 'LIST')],
    }),
    markAllNotificationsRead: build.mutation<unknown, void>({
      query: () => ({ url: '/users/me/notifications/read-all', method: 'POST' }),
      invalidatesTags: [listTag('Notification', 'LIST')],
    }),
    getActivityDigest: build.query<unknown, { periodHours?: number } | void>({
      query: (args) => ({
        url: '/users/me/digest',
        params: cleanParams({ period_hours: args ? args.periodHours : undefined }),
      }),
    }),

    // Channels
    listMyChannels: build.query<Channel[], OrgArgs>({
      queryFn: ({ orgId }, api) => {
        const read = offlineRead('listMyChannels');
        return readWithFallback(
          path`/organizations/${orgId}/channels`,
          api.signal,
          read && (() => read(orgId)),
        );
      },
      providesTags: (result) => [
        ...(result ?? []).map((c) => listTag('Channel', c.id)),
        listTag('Channel', 'LIST'),
      ],
      onQueryStarted: retagFromEntry('listMyChannels', 'after failure'),
    }),
    browsePublicChannels: build.query<Channel[], OrgArgs>({
      query: ({ orgId }) => path`/organizations/${orgId}/channels/browse`,
      providesTags: [listTag('Channel', 'BROWSE')],
    }),
    getChannel: build.query<Channel, ChannelArgs>({
      queryFn: (args, api) => {
        const read = offlineRead('getChannel');
        return readWithFallback(
          channelPath(args),
          api.signal,
          read && (() => read(args.orgId, args.channelId)),
        );
      },
      providesTags: (_result, _error, { channelId }) => [listTag('Channel', channelId)],
    }),
    createChannel: build.mutation<Channel, CreateChannelArgs>({
      query: ({ orgId, ...body }) => ({ url: path`/organizations/${orgId}/channels`, method: 'POST', body }),
      invalidatesTags: [listTag('Channel', 'LIST'), listTag('Channel', 'BROWSE')],
    }),
    uploadChannelIcon: build.mutation<unknown, ChannelArgs & { file: Blob }>({
      query: (args) => ({ url: `${channelPath(args)}/icon`, method: 'POST', body: fileForm(args.file) }),
      invalidatesTags: (_r, _e, { channelId }) => [
        listTag('Channel', channelId),
        listTag('Channel', 'LIST'),
        listTag('Channel', 'BROWSE'),
      ],
    }),
    updateChannel: build.mutation<unknown, UpdateChannelArgs>({
      query: (args) => ({
        url: channelPath(args),
        method: 'PATCH',
        body: without(args, 'orgId', 'channelId'),
      }),
      invalidatesTags: (_r, _e, { channelId }) => [listTag('Channel', channelId)],
    }),
    archiveChannel: build.mutation<unknown, ChannelArgs>({
      query: (args) => ({ url: `${channelPath(args)}/archive`, method: 'POST' }),
      invalidatesTags: (_r, _e, { channelId }) => [listTag('Channel', channelId), listTag('Channel', 'LIST')],
    }),
    unarchiveChannel: build.mutation<unknown, ChannelArgs>({
      query: (args) => ({ url: `${channelPath(args)}/unarchive`, method: 'POST' }),
      invalidatesTags: (_r, _e, { channelId }) => [listTag('Channel', channelId), listTag('Channel', 'LIST')],
    }),
    deleteChannel: build.mutation<unknown, ChannelArgs>({
      query: (args) => ({ url: channelPath(args), method: 'DELETE' }),
      invalidatesTags: [listTag('Channel', 'LIST')],
    }),
    createDM: build.mutation<Channel, OrgArgs & { member_ids: string[] }>({
      query: ({ orgId, member_ids }) => ({
        url: path`/organizations/${orgId}/dms`,
        method: 'POST',
        body: { member_ids },
      }),
      invalidatesTags: [listTag('Channel', 'LIST')],
    }),

    // Channel members and read markers
    listChannelMembers: build.query<ChannelMember[], ChannelArgs>({
      queryFn: (args, api) => {
        const read = offlineRead('listChannelMembers');
        return readWithFallback(
          `${channelPath(args)}/members`,
          api.signal,
          read && (() => read(args.orgId, args.channelId)),
        );
      },
      providesTags: (_result, _error, { channelId }) => [listTag('ChannelMember', channelId)],
    }),
    addChannelMember: build.mutation<unknown, ChannelArgs & { user_id: string; role?: string }>({
      query: (args) => ({
        url: `${channelPath(args)}/members`,
        method: 'POST',
        body: without(args, 'orgId', 'channelId'),
      }),
      invalidatesTags: (_r, _e, { channelId }) => [
        listTag('Channel', channelId),
        listTag('ChannelMember', channelId),
      ],
    }),
    updateChannelMember: build.mutation<unknown, UpdateChannelMemberArgs>({
      query: (args) => ({
        url: `${channelPath(args)}${path`/members/${args.userId}`}`,
        method: 'PATCH',
        body: without(args, 'orgId', 'channelId', 'userId'),
      }),
      invalidatesTags: (_r, _e, { channelId }) => [
        listTag('Channel', 'LIST'),
        listTag('ChannelMember', channelId),
      ],
      // Starring and muting show at once for the signed-in user; undone when the call fails.
      async onQueryStarted(args, { dispatch, getState, queryFulfilled }) {
        if (args.userId !== signedInUserId(getState())) return;
        if (args.is_starred === undefined && args.is_muted === undefined) return;
        const patch = dispatch(
          chatApi.util.updateQueryData('listMyChannels', { orgId: args.orgId }, (channels) => {
            const channel = channels.find((c) => c.id === args.channelId);
            if (!channel) return;
            if (args.is_starred !== undefined) channel.is_starred = args.is_starred;
            if (args.is_muted !== undefined) channel.is_muted = args.is_muted;
          }),
        );
        await queryFulfilled.catch(() => patch.undo());
      },
    }),
    removeChannelMember: build.mutation<unknown, ChannelArgs & { userId: string }>({
      query: (args) => ({ url: `${channelPath(args)}${path`/members/${args.userId}`}`, method: 'DELETE' }),
      invalidatesTags: (_r, _e, { channelId }) => [
        listTag('Channel', 'LIST'),
        listTag('ChannelMember', channelId),
      ],
    }),
    markChannelRead: build.mutation<unknown, ChannelArgs & { message_id: string }>({
      query: (args) => ({
        url: `${channelPath(args)}/read`,
        method: 'POST',
        body: { message_id: args.message_id },
      }),
      invalidatesTags: (_r, _e, { channelId }) => [
        listTag('Channel', channelId),
        listTag('Channel', 'LIST'),
        listTag('Notification', 'LIST'),
      ],
    }),

    // Messages
    listMessages: build.query<MessagePage, ListMessagesArgs>({
      async queryFn(args, api) {
        const limit = args.limit ?? MESSAGE_PAGE_SIZE;
        const result = await serviceRequest<Message[]>(
          {
            url: `${channelPath(args)}/messages`,
            params: cleanParams({ before: args.before, before_id: args.beforeId, limit: args.limit }),
          },
          { signal: api.signal },
        );
        if (result.error === undefined) {
          return {
            data: pageFromList(Array.isArray(result.data) ? result.data : [], limit),
            meta: result.meta,
          };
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
        ...(result?.items ?? []).map((m) => listTag('Message', m.id)),
        listTag('Message', `LIST-${channelId}`),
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
      providesTags: (_result, _error, { messageId }) => [listTag('Thread', messageId)],
      keepUnusedDataFor: 300,
    }),
    listPinnedMessages: build.query<Message[], ChannelArgs>({
      query: (args) => `${channelPath(args)}/messages/pinned`,
      providesTags: (_result, _error, { channelId }) => [listTag('Message', `PINNED-${channelId}`)],
    }),
    sendMessage: build.mutation<Message, SendMessageArgs>({
      query: (args) => ({
        url: `${channelPath(args)}/messages`,
        method: 'POST',
        body: without(args, 'orgId', 'channelId'),
      }),
      invalidatesTags: (_r, _e, { channelId }) => [listTag('Channel', channelId), listTag('Channel', 'LIST')],
      async onQueryStarted(args, { dispatch, queryFulfilled }) {
        const sent = await settled(queryFulfilled);
        if (sent) dispatch(placeSentMessageInLists(args.orgId, args.channelId, sent));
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
        listTag('Message', messageId),
        listTag('Message', `LIST-${channelId}`),
      ],
    }),
    pinMessage: build.mutation<Message, MessageArgs>({
      query: (args) => ({ url: `${messagePath(args)}/pin`, method: 'POST' }),
      invalidatesTags: (_r, error, { channelId }) => (error ? [] : pinnedTags(channelId)),
      async onQueryStarted(args, { dispatch, queryFulfilled }) {
        const message = await settled(queryFulfilled);
        if (message) dispatch(replaceMessageInLists(args.orgId, args.channelId, message));
      },
    }),
    unpinMessage: build.mutation<Message, MessageArgs>({
      query: (args) => ({ url: `${messagePath(args)}/unpin`, method: 'POST' }),
      invalidatesTags: (_r, error, { channelId }) => (error ? [] : pinnedTags(channelId)),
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
      providesTags: [listTag('Message', 'PINNED-ALL')],
    }),
    listSentMessages: build.query<MessageHit[], OrgArgs>({
      query: ({ orgId }) => path`/organizations/${orgId}/channels/sent`,
      providesTags: [listTag('Message', 'SENT-ALL')],
    }),

    // Slates (code sessions)
    listCodeSessions: build.query<CodeSession[], ChannelArgs>({
      query: (args) => `${channelPath(args)}/code-sessions`,
      providesTags: [listTag('CodeSession', 'LIST')],
    }),
    getCodeSession: build.query<CodeSession, SessionArgs>({
      query: (args) => sessionPath(args),
      providesTags: (_result, _error, { sessionId }) => [listTag('CodeSession', sessionId)],
    }),
    createCodeSession: build.mutation<CodeSession, ChannelArgs & { title: string; language: string }>({
      query: (args) => ({
        url: `${channelPath(args)}/code-sessions`,
        method: 'POST',
        body: without(args, 'orgId', 'channelId'),
      }),
      invalidatesTags: (_r, _e, { channelId }) => [
        listTag('Channel', 'LIST'),
        listTag('Message', `LIST-${channelId}`),
        listTag('CodeSession', 'LIST'),
      ],
    }),
    updateCodeSession: build.mutation<unknown, SessionArgs & { title: string }>({
      query: (args) => ({ url: sessionPath(args), method: 'PATCH', body: { title: args.title } }),
      invalidatesTags: (_r, _e, { sessionId }) => [
        listTag('CodeSession', sessionId),
        listTag('CodeSession', 'LIST'),
      ],
    }),
    deleteCodeSession: build.mutation<unknown, SessionArgs>({
      query: (args) => ({ url: sessionPath(args), method: 'DELETE' }),
      invalidatesTags: (_r, _e, { channelId, sessionId }) => [
        listTag('CodeSession', sessionId),
        listTag('CodeSession', 'LIST'),
        listTag('Message', `LIST-${channelId}`),
      ],
    }),
    archiveCodeSession: build.mutation<unknown, SessionArgs>({
      query: (args) => ({ url: `${sessionPath(args)}/archive`, method: 'POST' }),
      invalidatesTags: (_r, _e, { sessionId }) => [listTag('CodeSession', sessionId)],
    }),
  }),
});

type RetaggedQuery = 'listMyChannels' | 'listInvitations' | 'listNotifications' | 'listMessages';

/**
 * Provides the tags of the data an entry holds once a fetch settles. The cache computes a fetch's
 * tags from that fetch's own answer: after a failure (the entry keeps its last data) that is only the
 * list tag, so the per-item tags of the rows still shown would vanish until the next success.
 */
function retagFromEntry(endpoint: RetaggedQuery, when: 'always' | 'after failure') {
  return async (
    args: unknown,
    lifecycle: {
      dispatch: (action: unknown) => unknown;
      getCacheEntry: () => { data?: unknown };
      queryFulfilled: Promise<unknown>;
    },
  ): Promise<void> => {
    const failed = await lifecycle.queryFulfilled.then(
      () => false,
      () => true,
    );
    if ((failed || when === 'always') && lifecycle.getCacheEntry().data !== undefined) {
      lifecycle.dispatch(chatApi.util.patchQueryData(endpoint, args as never, [], true));
    }
  };
}

function pinnedTags(channelId: string) {
  return [listTag('Message', `PINNED-${channelId}`), listTag('Message', 'PINNED-ALL')];
}

/** The data of a successful call, or undefined when it failed (failures are the caller's to show). */
async function settled<T>(queryFulfilled: Promise<{ data: T }>): Promise<T | undefined> {
  try {
    return (await queryFulfilled).data;
  } catch {
    return undefined;
  }
}

// ---- changes to cached message lists, shared by the completion steps and other modules ----

type AppThunk<R> = (dispatch: (action: unknown) => unknown, getState: () => unknown) => R;

interface MessageLocation extends ChannelArgs {
  /** The thread root when the message is a reply; its cached thread is changed too. */
  parentMessageId?: string | null;
}

/**
 * Changes a message in place in the channel's cached list and, for a reply, in its parent's cached
 * thread (only entries already in the cache). Returns (as the thunk's result) an undo that restores
 * exactly the fields the change touched.
 */
export function patchMessageInLists(
  where: MessageLocation,
  messageId: string,
  change: (message: Message) => void,
): AppThunk<() => void> {
  return (dispatch) => {
    const patches = [
      dispatch(
        chatApi.util.updateQueryData(
          'listMessages',
          { orgId: where.orgId, channelId: where.channelId },
          (page) => {
            const message = page.items.find((m) => m.id === messageId);
            if (message) change(message);
          },
        ),
      ),
    ] as { undo(): void }[];
    if (where.parentMessageId) {
      patches.push(
        dispatch(
          chatApi.util.updateQueryData(
            'getThread',
            { orgId: where.orgId, channelId: where.channelId, messageId: where.parentMessageId },
            (replies) => {
              const message = replies.find((m) => m.id === messageId);
              if (message) change(message);
            },
          ),
        ) as { undo(): void },
      );
    }
    return () => {
      for (const patch of patches.reverse()) patch.undo();
    };
  };
}

/** The service's copy replaces the cached one (by id) in the channel's list and, for a reply, its thread. */
export function replaceMessageInLists(orgId: string, channelId: string, message: Message): AppThunk<void> {
  return (dispatch) => {
    const replace = (list: Message[]) => {
      const index = list.findIndex((m) => m.id === message.id);
      if (index >= 0) list[index] = message;
    };
    dispatch(
      chatApi.util.updateQueryData('listMessages', { orgId, channelId }, (page) => replace(page.items)),
    );
    if (message.parent_message_id) {
      dispatch(
        chatApi.util.updateQueryData(
          'getThread',
          { orgId, channelId, messageId: message.parent_message_id },
          (replies) => replace(replies),
        ),
      );
    }
  };
}

/** Adds an attachment to a cached message unless one with the same id is already there. */
export function addAttachmentInLists(
  where: MessageLocation,
  messageId: string,
  attachment: Attachment,
): AppThunk<() => void> {
  return patchMessageInLists(where, messageId, (message) => {
    if (!Array.isArray(message.attachments)) message.attachments = [];
    if (!message.attachments.some((a) => a.id === attachment.id)) message.attachments.push(attachment);
  });
}

/**
 * What a successful send changes in the cached lists. A reply raises its parent's `reply_count` and
 * `thread_last_reply_at` and joins the parent's cached thread; a top-level message joins the channel's
 * cached list. Nothing is added twice (the realtime echo may have come first).
 */
export function placeSentMessageInLists(orgId: string, channelId: string, sent: Message): AppThunk<void> {
  return (dispatch) => {
    const parentId = sent.parent_message_id;
    if (parentId) {
      dispatch(
        chatApi.util.updateQueryData('listMessages', { orgId, channelId }, (page) => {
          const parent = page.items.find((m) => m.id === parentId);
          if (!parent) return;
          parent.reply_count = (parent.reply_count ?? 0) + 1;
          parent.thread_last_reply_at = sent.created_at;
        }),
      );
      dispatch(
        chatApi.util.updateQueryData('getThread', { orgId, channelId, messageId: parentId }, (replies) => {
          if (!replies.some((m) => m.id === sent.id)) replies.push(sent);
        }),
      );
      return;
    }
    dispatch(
      chatApi.util.updateQueryData('listMessages', { orgId, channelId }, (page) => {
        if (page.items.some((m) => m.id === sent.id)) return;
        const at = page.items.findIndex((m) => compareNewestFirst(sent, m) < 0);
        if (at < 0) page.items.push(sent);
        else page.items.splice(at, 0, sent);
      }),
    );
  };
}

export type ChatApi = typeof chatApi;
