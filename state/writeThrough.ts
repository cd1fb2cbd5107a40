// Successful service answers are written through to the offline database in the background.
// Answers that came from the database itself, and data put into the response cache directly
// (prefills, realtime patches), are never written back.
import type { Channel, ChannelMember, Message, MessagePage, Organization, OrgMember } from '../core/records';
import {
  cacheWipedAt,
  deleteCachedMessage,
  inBackground,
  putChannel,
  putMessagePage,
  putMessages,
  putOrgMembers,
  replaceChannelMembers,
  replaceOrgChannels,
  saveOrganizations,
} from './offlineCache';
import { dropSlateCopy, keepSlateCopiesOf, keepSlateCopiesOfChannels } from './slateCopies';

interface Args {
  orgId?: string;
  channelId?: string;
  messageId?: string;
  sessionId?: string;
}

type Write = (args: Args, data: unknown) => Promise<unknown> | void;

const list = <T>(data: unknown): T[] => (Array.isArray(data) ? (data as T[]) : []);
const record = <T>(data: unknown): T | null =>
  data && typeof data === 'object' && !Array.isArray(data) ? (data as T) : null;

const putOne: Write = ({ orgId }, data) => {
  const message = record<Message>(data);
  if (orgId && message?.id) return putMessages(orgId, [message]);
};

/** The write started by a successful answer of each operation. */
export const WRITE_THROUGH: Record<string, Write> = {
  listMyChannels: ({ orgId }, data) => {
    if (orgId && Array.isArray(data))
      return Promise.all([
        replaceOrgChannels(orgId, data as Channel[]),
        keepSlateCopiesOfChannels(
          orgId,
          (data as Channel[]).map((c) => c.id),
        ),
      ]);
  },
  listOrganizations: (_args, data) => {
    if (Array.isArray(data)) return saveOrganizations(data as Organization[]);
  },
  getChannel: (_args, data) => {
    const channel = record<Channel>(data);
    if (channel?.id) return putChannel(channel);
  },
  listMessages: ({ orgId, channelId }, data) => {
    const page = record<MessagePage>(data);
    if (!orgId || !page) return;
    const items = list<Message>(page.items);
    if (channelId)
      return putMessagePage(
        orgId,
        channelId,
        items,
        page.hasReachedStart === true,
        page.span,
        page.removedIds,
      );
    return putMessages(orgId, items);
  },
  getThread: ({ orgId }, data) => {
    if (orgId) return putMessages(orgId, list<Message>(data));
  },
  listChannelMembers: ({ orgId, channelId }, data) => {
    if (orgId && channelId && Array.isArray(data))
      return replaceChannelMembers(orgId, channelId, data as ChannelMember[]);
  },
  listOrgMembers: ({ orgId }, data) => {
    if (orgId && Array.isArray(data)) return putOrgMembers(orgId, data as OrgMember[]);
  },
  sendMessage: putOne,
  editMessage: putOne,
  pinMessage: putOne,
  unpinMessage: putOne,
  deleteMessage: ({ messageId }) => {
    if (messageId) return deleteCachedMessage(messageId);
  },
  // Slates: a slate gone from its channel's list, or deleted here, leaves the device with its copy.
  listCodeSessions: ({ channelId }, data) => {
    if (channelId && Array.isArray(data))
      return keepSlateCopiesOf(
        channelId,
        (data as { id: string }[]).map((s) => s.id),
      );
  },
  deleteCodeSession: ({ sessionId }) => {
    if (sessionId) return dropSlateCopy(sessionId);
  },
};

interface ThunkAction {
  type: string;
  payload?: unknown;
  meta?: {
    requestStatus?: string;
    startedTimeStamp?: number;
    arg?: { endpointName?: string; originalArgs?: unknown; [key: symbol]: unknown };
    baseQueryMeta?: { fromCache?: boolean } | null;
  };
}

/** Direct insertions into the response cache travel as fulfilled fetches marked by a symbol. */
function isDirectInsert(arg: object): boolean {
  const a = arg as Record<symbol, unknown>;
  return Object.getOwnPropertySymbols(arg).some(
    (s) => s.description === 'forceQueryFn' && typeof a[s] === 'function',
  );
}

/** The write for a fulfilled catalogue action, or none. */
export function writeFor(action: unknown, reducerPath: string): (() => Promise<unknown> | void) | null {
  const a = action as ThunkAction;
  if (typeof a?.type !== 'string' || !a.type.startsWith(`${reducerPath}/`)) return null;
  if (a.meta?.requestStatus !== 'fulfilled' || !a.meta.arg) return null;
  const write = WRITE_THROUGH[a.meta.arg.endpointName ?? ''];
  if (!write || isDirectInsert(a.meta.arg)) return null;
  if (a.meta.baseQueryMeta?.fromCache) return null;
  // A request sent before a sign-out must not refill the emptied cache with the old session's data.
  if ((a.meta.startedTimeStamp ?? Infinity) < cacheWipedAt()) return null;
  if ((a.payload as { fromCache?: unknown } | null)?.fromCache === true) return null;
  const args = (record<Args>(a.meta.arg.originalArgs) ?? {}) as Args;
  return () => write(args, a.payload);
}

/** Starts the write-through of an action, if it has one, without waiting for it. */
export function writeThrough(action: unknown, reducerPath: string): void {
  const write = writeFor(action, reducerPath);
  if (write) inBackground(async () => write());
}
