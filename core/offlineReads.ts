// Offline answers of the catalogue, supplied from outside core.
//
// Contract: the local-state layer registers its offline-database reads once at start-up with
// `registerOfflineReads`. When one of the six operations below cannot reach the service (status
// "FETCH_ERROR" or "TIMEOUT_ERROR"), `chatApi` calls the matching read:
//   listOrganizations()                          → Organization[]          (the stored list)
//   listMyChannels(orgId)                        → Channel[]               (readOrgChannels)
//   getChannel(orgId, channelId)                 → Channel | null          (readChannel)
//   listChannelMembers(orgId, channelId)         → ChannelMember[]         (readChannelMembers)
//   listMessages(orgId, channelId, {limit, before, beforeId})
//                                                → {items, hasReachedStart} (readChannelMessages;
//                                                   `beforeId` is informational)
//   getThread(orgId, messageId)                  → Message[] oldest first  (readThread)
// A read that throws, or yields an empty list / no record / a page without items, counts as empty and
// the service's error is returned. A non-empty answer is delivered as the query's data with
// `meta.fromCache = true` (visible to listeners as `action.meta.baseQueryMeta.fromCache`); for
// `listMessages` the page itself also carries `fromCache: true`. Such answers must not be written
// back to the database. Direct insertions (upserts) carry no `baseQueryMeta` at all.
// With nothing registered every offline error is returned as it is.

import type { Channel, ChannelMember, Message, Organization } from './records';

export interface OfflineMessagePageRequest {
  limit: number;
  before?: string;
  beforeId?: string;
}

export interface OfflineReads {
  listOrganizations(): Promise<Organization[]>;
  listMyChannels(orgId: string): Promise<Channel[]>;
  getChannel(orgId: string, channelId: string): Promise<Channel | null | undefined>;
  listChannelMembers(orgId: string, channelId: string): Promise<ChannelMember[]>;
  listMessages(
    orgId: string,
    channelId: string,
    request: OfflineMessagePageRequest,
  ): Promise<{ items: Message[]; hasReachedStart: boolean }>;
  getThread(orgId: string, messageId: string): Promise<Message[]>;
}

let registered: Partial<OfflineReads> = {};

/** Registers (or replaces) the offline reads; returns a function that removes them again. */
export function registerOfflineReads(reads: Partial<OfflineReads>): () => void {
  registered = { ...reads };
  const mine = registered;
  return () => {
    if (registered === mine) registered = {};
  };
}

/** The read registered for an operation, if any. */
export function offlineRead<K extends keyof OfflineReads>(name: K): OfflineReads[K] | undefined {
  return registered[name];
}
