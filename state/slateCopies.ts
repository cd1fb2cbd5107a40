// The local copies of opened slates in the offline database: each copy is the list of document
// updates the slate received or made on this device, oldest first, folded into one row from time to
// time. Sign-out and a change of user empty them with every other table.
import Dexie from 'dexie';
import { chatDb, type SlateUpdateRow } from './db';
import type { RealtimeEvent } from '../core/realtimeEvents';
import { channelGoneFor } from '../core/realtimeEvents';
import { cacheWipedAt, inBackground } from './offlineCache';

export interface SlatePlace {
  orgId: string;
  channelId: string;
  slateId: string;
}

export interface StoredSlateCopy {
  updates: Uint8Array[];
  /** The newest row read: a compaction replaces the rows up to it. */
  lastSeq: number;
}

/**
 * Who may write to a slate's copy: a writer made before the copy was dropped, or before the cache
 * was wiped, writes nothing more, so a late update never brings back what was removed.
 */
export interface SlateCopyWriter {
  place: SlatePlace;
  generation: number;
  /** The cache's last wipe when the writer was made. */
  wipedAt: number;
}

const generations = new Map<string, number>();
const generationOf = (slateId: string) => generations.get(slateId) ?? 0;

// Each slate's writes run one after another, so a drop comes after every write asked for before it.
const queues = new Map<string, Promise<unknown>>();
function onSlate<T>(slateId: string, work: () => Promise<T>): Promise<T> {
  const next = (queues.get(slateId) ?? Promise.resolve()).catch(() => undefined).then(work);
  const settled = next.catch(() => undefined);
  queues.set(slateId, settled);
  void settled.then(() => {
    if (queues.get(slateId) === settled) queues.delete(slateId);
  });
  return next;
}

const rowsOf = (slateId: string, upToSeq: number = Number.MAX_SAFE_INTEGER) =>
  chatDb().slateUpdates.where('[slate_id+seq]').between([slateId, 0], [slateId, upToSeq], true, true);

const slatesOfChannel = (channelId: string) =>
  chatDb()
    .slateUpdates.where('[channel_id+slate_id]')
    .between([channelId, Dexie.minKey], [channelId, Dexie.maxKey], true, true);

/**
 * The slate's stored updates, oldest first (none when the slate has no copy), read after every
 * write asked for before: a slate opened again right after closing gets all of its last opening.
 */
export function readSlateCopy(slateId: string): Promise<StoredSlateCopy> {
  return onSlate(slateId, async () => {
    const rows = await rowsOf(slateId).toArray();
    return { updates: rows.map((row) => row.update), lastSeq: rows.at(-1)?.seq ?? 0 };
  });
}

// Slates open right now: a list answer that left one out was sent before it was made, and a
// deleted open slate is dropped by its own pane.
const open = new Map<string, number>();

/** A writer for the slate's copy, from now on, until released. */
export function slateCopyWriter(place: SlatePlace): SlateCopyWriter {
  open.set(place.slateId, (open.get(place.slateId) ?? 0) + 1);
  return { place, generation: generationOf(place.slateId), wipedAt: cacheWipedAt() };
}

/** The slate is no longer open with this writer. */
export function releaseSlateCopyWriter({ place }: SlateCopyWriter): void {
  const count = (open.get(place.slateId) ?? 1) - 1;
  if (count > 0) open.set(place.slateId, count);
  else open.delete(place.slateId);
}

const current = (writer: SlateCopyWriter) =>
  writer.generation === generationOf(writer.place.slateId) && cacheWipedAt() === writer.wipedAt;

function row({ place }: SlateCopyWriter, update: Uint8Array): SlateUpdateRow {
  return { slate_id: place.slateId, org_id: place.orgId, channel_id: place.channelId, update };
}

/** Adds one update to the slate's copy; answers its row number (0 when the writer is out of date). */
export function appendSlateUpdate(writer: SlateCopyWriter, update: Uint8Array): Promise<number> {
  return onSlate(writer.place.slateId, async () =>
    current(writer) ? chatDb().slateUpdates.add(row(writer, update)) : 0,
  );
}

/**
 * Replaces the rows up to `upToSeq` with `state`, the whole document as one update, in one
 * transaction: a reader sees either the old rows or the folded one, never neither. Rows added
 * meanwhile stay after it.
 */
export function compactSlateCopy(writer: SlateCopyWriter, state: Uint8Array, upToSeq: number): Promise<void> {
  return onSlate(writer.place.slateId, async () => {
    if (!current(writer)) return;
    const db = chatDb();
    await db.transaction('rw', db.slateUpdates, async () => {
      await rowsOf(writer.place.slateId, upToSeq).delete();
      await db.slateUpdates.add(row(writer, state));
    });
  });
}

/** A deleted slate (or one the user may no longer open) leaves the device. */
export function dropSlateCopy(slateId: string): Promise<void> {
  generations.set(slateId, generationOf(slateId) + 1);
  return onSlate(slateId, async () => {
    await rowsOf(slateId).delete();
  });
}

/** The channel's slate list as the service answered it: copies of slates no longer in it go. */
export async function keepSlateCopiesOf(channelId: string, slateIds: readonly string[]): Promise<void> {
  const keep = new Set(slateIds);
  const held = (await slatesOfChannel(channelId).uniqueKeys()) as unknown as [string, string][];
  const gone = new Set(held.map(([, slateId]) => slateId).filter((id) => !keep.has(id) && !open.has(id)));
  await Promise.all([...gone].map(dropSlateCopy));
}

/** Every copy of a channel the user can no longer see leaves the device. */
export async function dropSlateCopiesOfChannel(channelId: string): Promise<void> {
  const held = (await slatesOfChannel(channelId).uniqueKeys()) as unknown as [string, string][];
  await Promise.all([...new Set(held.map(([, slateId]) => slateId))].map(dropSlateCopy));
}

/** The organisation's channel list as the service answered it: copies of other channels go. */
export async function keepSlateCopiesOfChannels(orgId: string, channelIds: readonly string[]): Promise<void> {
  const keep = new Set(channelIds);
  const held = (await chatDb()
    .slateUpdates.where('[org_id+channel_id]')
    .between([orgId, Dexie.minKey], [orgId, Dexie.maxKey], true, true)
    .uniqueKeys()) as unknown as [string, string][];
  const gone = new Set(held.map(([, channelId]) => channelId).filter((id) => !keep.has(id)));
  await Promise.all([...gone].map(dropSlateCopiesOfChannel));
}

/** A slate deleted by anyone, or a channel the user left, takes its copies off the device. */
export function applyRealtimeEventToSlateCopies(event: RealtimeEvent, myId: string | null): void {
  if (event.type === 'code_session.deleted' && event.sessionId) {
    const { sessionId } = event;
    inBackground(() => dropSlateCopy(sessionId));
  } else if (channelGoneFor(event, myId)) {
    const { channelId } = event;
    inBackground(() => dropSlateCopiesOfChannel(channelId));
  }
}

/** The ids of the slates held on this device. */
export async function heldSlateIds(): Promise<string[]> {
  const keys = (await chatDb().slateUpdates.orderBy('[slate_id+seq]').uniqueKeys()) as unknown as [
    string,
    number,
  ][];
  return [...new Set(keys.map(([slateId]) => slateId))];
}
