// Composer drafts: one per channel and one per thread, kept across restarts. Views that list drafts
// reload them whenever a listener fires.
//
// A database write started while the page unloads (a reload, a quit) may never land, so the text
// being typed is also written ahead, synchronously, to the local key-value store; the next read of
// drafts moves what it finds there into the database.
import type { Draft } from '../core/records';
import { readStored, removeStored, writeStored } from '../core/keyValueStore';
import { chatDb } from './db';

const WRITE_AHEAD_KEY = 'zelto-draft-write-ahead';

/** Draft texts written ahead of the database, by draft key; an empty body stands for a removal. */
type WriteAhead = Record<string, Draft>;

function readWriteAhead(): WriteAhead {
  try {
    const parsed: unknown = JSON.parse(readStored(WRITE_AHEAD_KEY) ?? '{}');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as WriteAhead) : {};
  } catch {
    return {};
  }
}

function storeWriteAhead(entries: WriteAhead): void {
  if (Object.keys(entries).length === 0) removeStored(WRITE_AHEAD_KEY);
  else writeStored(WRITE_AHEAD_KEY, JSON.stringify(entries));
}

/**
 * Writes the pair's current text ahead of the database, synchronously: it lands even when the page
 * is unloaded right after.
 */
export function writeDraftAhead(
  orgId: string,
  channelId: string,
  parentMessageId: string | null | undefined,
  body: string,
): void {
  const id = draftKey(channelId, parentMessageId);
  const entries = readWriteAhead();
  entries[id] = {
    id,
    org_id: orgId,
    channel_id: channelId,
    parent_message_id: parentMessageId || null,
    body: body.trim(),
    updated_at: new Date().toISOString(),
  };
  storeWriteAhead(entries);
}

/** Forgets the written-ahead text of a pair whose text is back to what the database holds. */
export function forgetDraftAhead(channelId: string, parentMessageId: string | null | undefined): void {
  dropWriteAhead(draftKey(channelId, parentMessageId));
}

/** Forgets the written-ahead text of a draft once the database holds `body` (or always, without one). */
function dropWriteAhead(id: string, body?: string): void {
  const entries = readWriteAhead();
  const entry = entries[id];
  if (!entry || (body !== undefined && entry.body !== body)) return;
  delete entries[id];
  storeWriteAhead(entries);
}

/** Forgets every written-ahead text (the offline database is being emptied). */
export function clearDraftWriteAhead(): void {
  removeStored(WRITE_AHEAD_KEY);
}

/** Moves the texts written ahead (by a page that was unloaded before its own write) into the database. */
async function settleWriteAhead(): Promise<void> {
  const entries = Object.values(readWriteAhead());
  if (entries.length === 0) return;
  try {
    const db = chatDb();
    for (const entry of entries) {
      const stored = await db.drafts.get(entry.id);
      if (!entry.body) await db.drafts.delete(entry.id);
      else if (stored?.body !== entry.body) await db.drafts.put(entry);
      dropWriteAhead(entry.id, entry.body);
    }
  } catch {
    // Kept for the next read.
  }
}

/** The key of the draft of a channel, or of a thread in it when a parent message is given. */
export function draftKey(channelId: string, parentMessageId?: string | null): string {
  return parentMessageId ? `thread:${parentMessageId}` : channelId;
}

type DraftsListener = () => void;
const listeners = new Set<DraftsListener>();

function notify(): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch {
      // One failing view must not keep the others from refreshing.
    }
  }
}

/** Calls `listener` after every saved or discarded draft; the returned function removes it. */
export function onDraftsChanged(listener: DraftsListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export async function loadDraft(channelId: string, parentMessageId?: string | null): Promise<string> {
  await settleWriteAhead();
  try {
    return (await chatDb().drafts.get(draftKey(channelId, parentMessageId)))?.body ?? '';
  } catch {
    return '';
  }
}

/** Stores the trimmed text, or removes the draft when nothing but white space is left. */
export async function saveDraft(
  orgId: string,
  channelId: string,
  parentMessageId: string | null | undefined,
  body: string,
): Promise<void> {
  const id = draftKey(channelId, parentMessageId);
  const text = body.trim();
  try {
    if (text) {
      await chatDb().drafts.put({
        id,
        org_id: orgId,
        channel_id: channelId,
        parent_message_id: parentMessageId || null,
        body: text,
        updated_at: new Date().toISOString(),
      });
    } else {
      await chatDb().drafts.delete(id);
    }
  } catch {
    return;
  }
  dropWriteAhead(id, text);
  notify();
}

export async function discardDraft(channelId: string, parentMessageId?: string | null): Promise<void> {
  dropWriteAhead(draftKey(channelId, parentMessageId));
  try {
    await chatDb().drafts.delete(draftKey(channelId, parentMessageId));
  } catch {
    // Listeners still reload: the view then shows whatever is really stored.
  }
  notify();
}

/** The organisation's drafts, most recently edited first. */
export async function listDrafts(orgId: string): Promise<Draft[]> {
  await settleWriteAhead();
  try {
    const rows = await chatDb().drafts.where('org_id').equals(orgId).toArray();
    return rows.sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0));
  } catch {
    return [];
  }
}
