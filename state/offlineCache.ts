// Reads and writes of the offline database. Writes swallow their failures: the cache is a
// convenience, never a reason to show an error. Reads strip the local bookkeeping fields so that
// what they return looks like a service answer.
import Dexie from 'dexie';
import type {
  CachedChannel,
  CachedMessage,
  Channel,
  ChannelMember,
  Message,
  MessagePage,
  Organization,
  OrgMember,
  PageSpan,
} from '../core/records';
import { inSpan } from '../core/messagePages';
import { compareChannelsByActivity, compareOldestFirst } from '../core/messageOrder';
import { channelGoneFor, type RealtimeEvent } from '../core/realtimeEvents';
import { chatDb } from './db';
import { clearDraftWriteAhead } from './drafts';

/** A channel holding more than this many cached messages is pruned... */
export const PRUNE_ABOVE = 400;
/** ...down to its newest this many. Two numbers, so that pruning does not run on every write. */
export const PRUNE_KEEP = 300;

const META_ORGS = 'orgs';
const META_LAST_USER = 'last_user_id';

// ---- background work ----

const pending = new Set<Promise<unknown>>();
let wipedAt = 0;

/** When the cache was last emptied (ms); answers to requests sent before that belong to the old session. */
export function cacheWipedAt(): number {
  return wipedAt;
}

/** Runs a write in the background: nobody waits for it and its failure is dropped. */
export function inBackground(work: () => Promise<unknown>): void {
  const p: Promise<unknown> = Promise.resolve()
    .then(work)
    .catch(() => undefined)
    .finally(() => pending.delete(p));
  pending.add(p);
}

/** Resolves once every background write started so far (and any they started) has finished. */
export async function whenCacheIdle(): Promise<void> {
  while (pending.size > 0) await Promise.all([...pending]);
}

// ---- stripping local fields ----

function asChannel(row: CachedChannel): Channel {
  const { cached_at: _c, has_reached_start: _h, ...channel } = row;
  return channel;
}

function asMessage(row: CachedMessage): Message {
  const { org_id: _o, cached_at: _c, ...message } = row;
  return message;
}

function asMember(row: ChannelMember & { org_id?: string }): ChannelMember {
  const { org_id: _o, ...member } = row;
  return member;
}

// ---- writes ----

/** Stores an organisation's complete channel list; channels no longer in it go with their messages and members. */
export async function replaceOrgChannels(orgId: string, channels: Channel[]): Promise<void> {
  const db = chatDb();
  const now = Date.now();
  await db.transaction('rw', db.channels, db.messages, db.members, async () => {
    const existing = await db.channels.where('organization_id').equals(orgId).toArray();
    const keep = new Set(channels.map((c) => c.id));
    const startReached = new Map(existing.map((row) => [row.id, row.has_reached_start === true]));
    const gone = existing.filter((row) => !keep.has(row.id)).map((row) => row.id);
    if (gone.length > 0) {
      await db.channels.bulkDelete(gone);
      await db.messages.where('channel_id').anyOf(gone).delete();
      await db.members.where('channel_id').anyOf(gone).delete();
    }
    await db.channels.bulkPut(
      channels.map((c) => ({ ...c, cached_at: now, has_reached_start: startReached.get(c.id) ?? false })),
    );
  });
}

export async function putChannel(channel: Channel): Promise<void> {
  const db = chatDb();
  await db.transaction('rw', db.channels, async () => {
    const existing = await db.channels.get(channel.id);
    await db.channels.put({
      ...channel,
      cached_at: Date.now(),
      has_reached_start: existing?.has_reached_start ?? false,
    });
  });
}

async function storeMessages(orgId: string, messages: Message[]): Promise<void> {
  const now = Date.now();
  await chatDb().messages.bulkPut(messages.map((m) => ({ ...m, org_id: orgId, cached_at: now })));
}

function startPruning(messages: Message[]): void {
  for (const channelId of new Set(messages.map((m) => m.channel_id))) {
    inBackground(() => pruneChannelMessages(channelId));
  }
}

/** One bulk write; the pruning of each touched channel runs afterwards without being waited for. */
export async function putMessages(orgId: string, messages: Message[]): Promise<void> {
  if (messages.length === 0) return;
  await storeMessages(orgId, messages);
  startPruning(messages);
}

/**
 * A fetched page of a channel's messages, and the start flag when the page reaches the start. With
 * the page's span, the channel's stored top-level messages inside it that the page does not hold are
 * deleted (the service no longer has them), and so are `removedIds`. The pruning starts only after
 * the flag is written, so that a prune dropping the oldest messages always has the last word on it.
 */
export async function putMessagePage(
  orgId: string,
  channelId: string,
  messages: Message[],
  reachedStart: boolean,
  span?: PageSpan,
  removedIds: readonly string[] = [],
): Promise<void> {
  const db = chatDb();
  await db.transaction('rw', db.messages, async () => {
    if (span) {
      const held = new Set(messages.map((m) => m.id));
      const stale = await db.messages
        .where('[channel_id+created_at]')
        .between(
          [channelId, span.from?.created_at ?? Dexie.minKey],
          [channelId, span.to?.created_at ?? Dexie.maxKey],
          true,
          true,
        )
        .filter((m) => m.parent_message_id == null && !held.has(m.id) && inSpan(m, span))
        .primaryKeys();
      await db.messages.bulkDelete([...stale, ...removedIds]);
    } else if (removedIds.length > 0) {
      await db.messages.bulkDelete([...removedIds]);
    }
    if (messages.length > 0) await storeMessages(orgId, messages);
  });
  if (reachedStart) await markChannelStartReached(channelId);
  startPruning(messages);
}

/**
 * Keeps the newest PRUNE_KEEP messages (replies included) of a channel holding more than PRUNE_ABOVE.
 * The pruned rows are the channel's oldest, so the cache no longer holds its beginning: the start
 * flag goes with them, or offline paging would announce the beginning with older messages missing.
 */
export async function pruneChannelMessages(channelId: string): Promise<void> {
  try {
    const db = chatDb();
    const count = await db.messages.where('channel_id').equals(channelId).count();
    if (count <= PRUNE_ABOVE) return;
    await db.transaction('rw', db.messages, db.channels, async () => {
      const stale = await db.messages
        .where('[channel_id+created_at]')
        .between([channelId, Dexie.minKey], [channelId, Dexie.maxKey])
        .reverse()
        .offset(PRUNE_KEEP)
        .primaryKeys();
      if (stale.length === 0) return;
      await db.messages.bulkDelete(stale);
      await db.channels.update(channelId, { has_reached_start: false });
    });
  } catch {
    // A failed prune only leaves a few extra rows until the next write.
  }
}

/** A channel the user can no longer see leaves the device with its messages and members. */
export async function dropCachedChannel(channelId: string): Promise<void> {
  const db = chatDb();
  await db.transaction('rw', db.channels, db.messages, db.members, async () => {
    await db.channels.delete(channelId);
    await db.messages.where('channel_id').equals(channelId).delete();
    await db.members.where('channel_id').equals(channelId).delete();
  });
}

/**
 * Stores a changed message (an edit, a reaction, a pin) only where its row is stored already: a lone
 * old message stored on its own would read as part of the channel's newest page, with a gap behind it.
 */
async function updateStoredMessage(orgId: string, message: Message): Promise<void> {
  const db = chatDb();
  await db.transaction('rw', db.messages, async () => {
    if (await db.messages.get(message.id)) await storeMessages(orgId, [message]);
  });
}

export async function deleteCachedMessage(messageId: string): Promise<void> {
  await chatDb().messages.delete(messageId);
}

export async function markChannelStartReached(channelId: string): Promise<void> {
  await chatDb().channels.update(channelId, { has_reached_start: true });
}

/** Replaces a channel's member list at once, so readers never see it half replaced. */
export async function replaceChannelMembers(
  orgId: string,
  channelId: string,
  members: ChannelMember[],
): Promise<void> {
  const db = chatDb();
  await db.transaction('rw', db.members, async () => {
    await db.members.where('channel_id').equals(channelId).delete();
    // A member without its channel id could never be found (or replaced) again.
    await db.members.bulkPut(
      members.map((m) => ({ ...m, channel_id: m.channel_id || channelId, org_id: orgId })),
    );
  });
}

export async function putOrgMembers(orgId: string, members: OrgMember[]): Promise<void> {
  await chatDb().orgMembers.bulkPut(members.map((m) => ({ ...m, organization_id: orgId })));
}

export async function saveOrganizations(organizations: Organization[]): Promise<void> {
  await chatDb().meta.put({ key: META_ORGS, value: JSON.stringify(organizations) });
}

async function clearAllTables(): Promise<void> {
  try {
    const db = chatDb();
    await db.transaction('rw', db.tables, async () => {
      await Promise.all(db.tables.map((t) => t.clear()));
    });
  } catch {
    // Nothing to report: the next sign-in binds the cache to its user again.
  }
}

/**
 * Empties every table (outbox and drafts too); the database stays open and usable. Answers to
 * requests sent before this moment belong to the session that ended and are not written back.
 */
export async function wipeCache(): Promise<void> {
  wipedAt = Date.now();
  clearDraftWriteAhead();
  await clearAllTables();
}

/**
 * Wipes the cache when it was filled for another user, then records who it belongs to now. The
 * requests already running were sent by the user now signed in, so their answers are still stored.
 */
export async function bindCacheToUser(userId: string): Promise<void> {
  try {
    const db = chatDb();
    const last = await db.meta.get(META_LAST_USER);
    if (last && last.value !== userId) await clearAllTables();
    await db.meta.put({ key: META_LAST_USER, value: userId });
  } catch {
    // A cache we cannot bind is simply left as it is.
  }
}

// ---- reads ----

/** The organisation's channels, most recently active first. */
export async function readOrgChannels(orgId: string): Promise<Channel[]> {
  const rows = await chatDb().channels.where('organization_id').equals(orgId).toArray();
  return rows.sort(compareChannelsByActivity).map(asChannel);
}

export async function readChannel(channelId: string): Promise<Channel | undefined> {
  const row = await chatDb().channels.get(channelId);
  return row ? asChannel(row) : undefined;
}

/** A page of cached top-level messages older than `before`, newest first. */
export async function readChannelMessages(
  channelId: string,
  limit: number,
  before?: string,
): Promise<MessagePage> {
  const db = chatDb();
  const upper = before ? [channelId, before] : [channelId, Dexie.maxKey];
  // One row more than asked tells whether older top-level rows remain cached.
  const rows = await db.messages
    .where('[channel_id+created_at]')
    .between([channelId, Dexie.minKey], upper, true, !before)
    .reverse()
    .filter((m) => m.parent_message_id == null)
    .limit(limit + 1)
    .toArray();
  const channel = await db.channels.get(channelId);
  return {
    items: rows.slice(0, limit).map(asMessage),
    hasReachedStart: channel?.has_reached_start === true && rows.length <= limit,
  };
}

/** A thread's cached replies, oldest first. */
export async function readThread(parentMessageId: string): Promise<Message[]> {
  const rows = await chatDb().messages.where('parent_message_id').equals(parentMessageId).toArray();
  return rows.sort(compareOldestFirst).map(asMessage);
}

export async function readChannelMembers(channelId: string): Promise<ChannelMember[]> {
  const rows = await chatDb().members.where('channel_id').equals(channelId).toArray();
  return rows.map(asMember);
}

export async function readOrganizations(): Promise<Organization[]> {
  try {
    const row = await chatDb().meta.get(META_ORGS);
    if (!row) return [];
    const parsed: unknown = JSON.parse(row.value);
    return Array.isArray(parsed) ? (parsed as Organization[]) : [];
  } catch {
    return [];
  }
}

// ---- realtime events ----

/**
 * What a realtime event changes in the offline database: messages of message and reaction events
 * are stored, a deleted message is removed. Runs in the background and never throws, so it never
 * holds up or breaks the event's handling.
 */
export function applyRealtimeEventToCache(orgId: string, event: RealtimeEvent, myId: string | null): void {
  if (event.type === 'message.created') inBackground(() => putMessages(orgId, [event.message]));
  else if ('message' in event) inBackground(() => updateStoredMessage(orgId, event.message));
  else if (event.type === 'message.deleted') inBackground(() => deleteCachedMessage(event.messageId));
  else if (channelGoneFor(event, myId)) inBackground(() => dropCachedChannel(event.channelId));
}
