// Composer drafts: one per channel and one per thread, kept across restarts. Views that list drafts
// reload them whenever a listener fires.
import type { Draft } from '../core/records';
import { chatDb } from './db';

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
  notify();
}

export async function discardDraft(channelId: string, parentMessageId?: string | null): Promise<void> {
  try {
    await chatDb().drafts.delete(draftKey(channelId, parentMessageId));
  } catch {
    // Listeners still reload: the view then shows whatever is really stored.
  }
  notify();
}

/** The organisation's drafts, most recently edited first. */
export async function listDrafts(orgId: string): Promise<Draft[]> {
  try {
    const rows = await chatDb().drafts.where('org_id').equals(orgId).toArray();
    return rows.sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0));
  } catch {
    return [];
  }
}
