// The cache tags of the response cache: the tag types, and every tag id spelled in one place so
// that the catalogue, the realtime handling and the resync after a reconnect name the same tags.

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

export interface CacheTag<T extends CacheTagType = CacheTagType> {
  type: T;
  id: string;
}

const tag = <T extends CacheTagType>(type: T, id: string): CacheTag<T> => ({ type, id });

export const cacheTags = {
  // Tags that name every cached entry of their type.
  me: () => 'Me' as const,
  organizations: () => 'Org' as const,
  roles: () => 'Role' as const,
  presenceStatuses: () => 'PresenceStatus' as const,
  allThreads: () => 'Thread' as const,
  channel: (channelId: string) => tag('Channel', channelId),
  channelList: () => tag('Channel', 'LIST'),
  browseChannels: () => tag('Channel', 'BROWSE'),
  channelMembers: (channelId: string) => tag('ChannelMember', channelId),
  message: (messageId: string) => tag('Message', messageId),
  messageList: (channelId: string) => tag('Message', `LIST-${channelId}`),
  pinned: (channelId: string) => tag('Message', `PINNED-${channelId}`),
  allPinned: () => tag('Message', 'PINNED-ALL'),
  sent: () => tag('Message', 'SENT-ALL'),
  thread: (parentMessageId: string) => tag('Thread', parentMessageId),
  notification: (notificationId: string) => tag('Notification', notificationId),
  notificationList: () => tag('Notification', 'LIST'),
  invitation: (invitationId: string) => tag('Invitation', invitationId),
  invitationList: () => tag('Invitation', 'LIST'),
  codeSession: (sessionId: string) => tag('CodeSession', sessionId),
  codeSessionList: () => tag('CodeSession', 'LIST'),
};

/** Both pinned lists a pin or unpin in a channel changes. */
export function pinnedListTags(channelId: string): CacheTag<'Message'>[] {
  return [cacheTags.pinned(channelId), cacheTags.allPinned()];
}
