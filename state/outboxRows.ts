// The outbox rows in the offline database: the entries (`outbox`) and the chosen files' bytes
// (`outboxFiles`). The database is the source of truth; every change that succeeds here is then
// reported to the store by the caller (`outboxUpserted` / `outboxRemoved`), never the other way round.
import { compareOutboxOldestFirst } from '../core/messageOrder';
import type { OutboxEntry, OutboxFile } from '../core/records';
import { chatDb } from './db';
import { outboxRemoved, outboxUpserted } from './outboxSlice';

type Dispatch = (action: unknown) => unknown;

/** Every entry, oldest first (`created_at`, then `client_msg_id` for entries made in the same millisecond). */
export async function readOutbox(): Promise<OutboxEntry[]> {
  const rows = await chatDb().outbox.orderBy('created_at').toArray();
  return rows.sort(compareOutboxOldestFirst);
}

/** A new entry and its files, stored together: a failure stores nothing and leaves other rows alone. */
export async function addOutboxEntry(entry: OutboxEntry, files: readonly OutboxFile[]): Promise<void> {
  const db = chatDb();
  await db.transaction('rw', db.outbox, db.outboxFiles, async () => {
    await db.outbox.add(entry);
    for (const file of files) await db.outboxFiles.add(file);
  });
}

/**
 * Changes an entry that still exists and returns it as stored; an entry deleted meanwhile (sent by
 * another window, settled by its echo, discarded) stays deleted and yields null.
 */
export async function changeOutboxEntry(
  clientMsgId: string,
  change: (entry: OutboxEntry) => OutboxEntry | null,
): Promise<OutboxEntry | null> {
  const db = chatDb();
  return db.transaction('rw', db.outbox, async () => {
    const entry = await db.outbox.get(clientMsgId);
    if (!entry) return null;
    const next = change(entry);
    if (!next) return null;
    await db.outbox.put(next);
    return next;
  });
}

/** Deletes an entry with all its files when `keep` (if given) says nothing against it; returns what was deleted. */
export async function deleteOutboxEntry(
  clientMsgId: string,
  keep?: (entry: OutboxEntry) => boolean,
): Promise<OutboxEntry | null> {
  const db = chatDb();
  return db.transaction('rw', db.outbox, db.outboxFiles, async () => {
    const entry = await db.outbox.get(clientMsgId);
    if (!entry || keep?.(entry)) return null;
    await db.outboxFiles.where('client_msg_id').equals(clientMsgId).delete();
    await db.outbox.delete(clientMsgId);
    return entry;
  });
}

export async function readOutboxFiles(clientMsgId: string): Promise<OutboxFile[]> {
  return chatDb().outboxFiles.where('client_msg_id').equals(clientMsgId).toArray();
}

export async function deleteOutboxFile(id: string): Promise<void> {
  await chatDb().outboxFiles.delete(id);
}

/** `changeOutboxEntry`, then the report of what was stored. */
export async function storeOutboxChange(
  dispatch: Dispatch,
  clientMsgId: string,
  change: (entry: OutboxEntry) => OutboxEntry | null,
): Promise<OutboxEntry | null> {
  const stored = await changeOutboxEntry(clientMsgId, change);
  if (stored) dispatch(outboxUpserted(stored));
  return stored;
}

/**
 * Deletes an entry with its files and reports it. When the database no longer holds the entry (another
 * window sent it), a copy the store still shows is removed too, so the store mirrors the database.
 */
export async function removeOutboxEntry(
  dispatch: Dispatch,
  getState: () => { outbox: { byId: Record<string, OutboxEntry> } },
  clientMsgId: string,
  keep?: (entry: OutboxEntry) => boolean,
): Promise<boolean> {
  const removed = await deleteOutboxEntry(clientMsgId, keep);
  const shown = getState().outbox.byId[clientMsgId];
  const entry = removed ?? (shown && !(await chatDb().outbox.get(clientMsgId)) ? shown : null);
  if (!entry) return false;
  dispatch(outboxRemoved({ client_msg_id: clientMsgId, channel_id: entry.channel_id }));
  return removed !== null;
}

/**
 * The echo of the user's own message arrived: its entry goes with its files unless it is being sent
 * right now (the running send finishes it and places the message itself).
 */
export function settleOutboxRow(
  dispatch: Dispatch,
  getState: () => { outbox: { byId: Record<string, OutboxEntry> } },
  clientMsgId: string,
): Promise<boolean> {
  // An entry whose message was sent keeps only files that are still to be uploaded: its echo says
  // nothing about those.
  return removeOutboxEntry(
    dispatch,
    getState,
    clientMsgId,
    (entry) => entry.status === 'sending' || !!entry.sent_message_id,
  );
}
