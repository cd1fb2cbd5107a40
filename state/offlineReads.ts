// Hands the catalogue the offline-database reads it answers from when the service is unreachable.
import { registerOfflineReads } from '../core/offlineReads';
import {
  readChannel,
  readChannelMembers,
  readChannelMessages,
  readOrgChannels,
  readOrganizations,
  readThread,
} from './offlineCache';

/** Registers the reads; calling it again replaces the earlier registration. */
export function installOfflineReads(): () => void {
  return registerOfflineReads({
    listOrganizations: () => readOrganizations(),
    listMyChannels: (orgId) => readOrgChannels(orgId),
    getChannel: (_orgId, channelId) => readChannel(channelId),
    listChannelMembers: (_orgId, channelId) => readChannelMembers(channelId),
    // The cursor's id only breaks ties on the service; the cache pages by time alone.
    listMessages: (_orgId, channelId, { limit, before }) => readChannelMessages(channelId, limit, before),
    getThread: (_orgId, messageId) => readThread(messageId),
  });
}
