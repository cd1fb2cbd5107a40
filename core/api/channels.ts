// Channels, their members, read markers and direct-message conversations.
import { cacheTags } from '../cacheTags';
import { patchMyChannels, removeById } from '../listPatches';
import { offlineRead } from '../offlineReads';
import type { Channel, ChannelMember, ChannelType } from '../records';
import {
  channelPath,
  chatApiUtil,
  fileForm,
  path,
  readWithFallback,
  retagFromEntry,
  signedInUserId,
  without,
  type ChannelArgs,
  type ChatEndpointBuilder,
  type OrgArgs,
} from './base';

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

export const channelEndpoints = (build: ChatEndpointBuilder) => ({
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
      ...(result ?? []).map((c) => cacheTags.channel(c.id)),
      cacheTags.channelList(),
    ],
    onQueryStarted: retagFromEntry('listMyChannels', 'after failure'),
  }),
  browsePublicChannels: build.query<Channel[], OrgArgs>({
    query: ({ orgId }) => path`/organizations/${orgId}/channels/browse`,
    providesTags: [cacheTags.browseChannels()],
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
    providesTags: (_result, _error, { channelId }) => [cacheTags.channel(channelId)],
  }),
  createChannel: build.mutation<Channel, CreateChannelArgs>({
    query: ({ orgId, ...body }) => ({ url: path`/organizations/${orgId}/channels`, method: 'POST', body }),
    invalidatesTags: [cacheTags.channelList(), cacheTags.browseChannels()],
  }),
  uploadChannelIcon: build.mutation<unknown, ChannelArgs & { file: Blob }>({
    query: (args) => ({ url: `${channelPath(args)}/icon`, method: 'POST', body: fileForm(args.file) }),
    invalidatesTags: (_r, _e, { channelId }) => [
      cacheTags.channel(channelId),
      cacheTags.channelList(),
      cacheTags.browseChannels(),
    ],
  }),
  updateChannel: build.mutation<unknown, UpdateChannelArgs>({
    query: (args) => ({
      url: channelPath(args),
      method: 'PATCH',
      body: without(args, 'orgId', 'channelId'),
    }),
    invalidatesTags: (_r, _e, { channelId }) => [cacheTags.channel(channelId)],
  }),
  archiveChannel: build.mutation<unknown, ChannelArgs>({
    query: (args) => ({ url: `${channelPath(args)}/archive`, method: 'POST' }),
    invalidatesTags: (_r, _e, { channelId }) => [cacheTags.channel(channelId), cacheTags.channelList()],
  }),
  unarchiveChannel: build.mutation<unknown, ChannelArgs>({
    query: (args) => ({ url: `${channelPath(args)}/unarchive`, method: 'POST' }),
    invalidatesTags: (_r, _e, { channelId }) => [cacheTags.channel(channelId), cacheTags.channelList()],
  }),
  deleteChannel: build.mutation<unknown, ChannelArgs>({
    query: (args) => ({ url: channelPath(args), method: 'DELETE' }),
    invalidatesTags: [cacheTags.channelList()],
    onQueryStarted: dropFromMyChannelsOnSuccess,
  }),
  createDM: build.mutation<Channel, OrgArgs & { member_ids: string[] }>({
    query: ({ orgId, member_ids }) => ({
      url: path`/organizations/${orgId}/dms`,
      method: 'POST',
      body: { member_ids },
    }),
    invalidatesTags: [cacheTags.channelList()],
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
    providesTags: (_result, _error, { channelId }) => [cacheTags.channelMembers(channelId)],
  }),
  addChannelMember: build.mutation<unknown, ChannelArgs & { user_id: string; role?: string }>({
    query: (args) => ({
      url: `${channelPath(args)}/members`,
      method: 'POST',
      body: without(args, 'orgId', 'channelId'),
    }),
    invalidatesTags: (_r, _e, { channelId }) => [
      cacheTags.channel(channelId),
      cacheTags.channelMembers(channelId),
    ],
  }),
  updateChannelMember: build.mutation<unknown, UpdateChannelMemberArgs>({
    query: (args) => ({
      url: `${channelPath(args)}${path`/members/${args.userId}`}`,
      method: 'PATCH',
      body: without(args, 'orgId', 'channelId', 'userId'),
    }),
    invalidatesTags: (_r, _e, { channelId }) => [
      cacheTags.channelList(),
      cacheTags.channelMembers(channelId),
    ],
    // Starring and muting show at once for the signed-in user; undone when the call fails.
    async onQueryStarted(args, { dispatch, getState, queryFulfilled }) {
      if (args.userId !== signedInUserId(getState())) return;
      if (args.is_starred === undefined && args.is_muted === undefined) return;
      const patch = dispatch(
        chatApiUtil().updateQueryData('listMyChannels', { orgId: args.orgId }, (channels) => {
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
      cacheTags.channelList(),
      cacheTags.channelMembers(channelId),
    ],
    async onQueryStarted(args, lifecycle) {
      if (args.userId === signedInUserId(lifecycle.getState()))
        await dropFromMyChannelsOnSuccess(args, lifecycle);
    },
  }),
  markChannelRead: build.mutation<unknown, ChannelArgs & { message_id: string }>({
    query: (args) => ({
      url: `${channelPath(args)}/read`,
      method: 'POST',
      body: { message_id: args.message_id },
    }),
    invalidatesTags: (_r, _e, { channelId }) => [
      cacheTags.channel(channelId),
      cacheTags.channelList(),
      cacheTags.notificationList(),
    ],
  }),
});

/**
 * A channel the user left or deleted leaves the cached channel list as soon as the service agrees,
 * so "/chat" (which opens the newest channel of that list) never lands on it while the list is
 * fetched again.
 */
async function dropFromMyChannelsOnSuccess(
  args: ChannelArgs,
  { dispatch, queryFulfilled }: { dispatch: (action: unknown) => unknown; queryFulfilled: Promise<unknown> },
): Promise<void> {
  const succeeded = await queryFulfilled.then(
    () => true,
    () => false,
  );
  if (succeeded) {
    dispatch(patchMyChannels(args.orgId, removeById(args.channelId)));
  }
}
