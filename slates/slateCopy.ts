// The device's copy of an open slate: the document starts from it, so a slate opened before shows
// its text at once and edits made while the service is away survive a restart; every change to the
// document (typed here or received) is added to it as it happens.
import * as Y from 'yjs';
import {
  appendSlateUpdate,
  compactSlateCopy,
  dropSlateCopy,
  readSlateCopy,
  releaseSlateCopyWriter,
  slateCopyWriter,
  type SlatePlace,
  type StoredSlateCopy,
} from '../state/slateCopies';

/** Rows a copy may gather before they are folded into one. */
export const COMPACT_AFTER_ROWS = 100;
/** How long after the opening the rows it read are folded, off the opening's path. */
export const COMPACT_DELAY_MS = 2000;

/**
 * How long the service's updates wait before they are stored, gathered into one row: they can be
 * fetched again, and a large one (the first opening's whole text) is stored after it is drawn.
 * The user's own edits are stored at once.
 */
export const REMOTE_WRITE_DELAY_MS = 1000;

/** The origin of the document's filling from the copy (so it is not written back). */
const FROM_COPY = Symbol('slate copy');

export interface SlateCopy {
  /** False when the copy cannot be read or written: changes are then not kept on this device. */
  readonly kept: boolean;
  /** Calls the listener whenever `kept` changes; answers its removal. */
  onKeptChange(listener: () => void): () => void;
  /** Stops adding to the copy; what was asked for before still lands. */
  stop(): void;
  /** Stops and removes the copy from the device. */
  drop(): Promise<void>;
}

/** Reads the slate's copy; a copy that cannot be read counts as none (and as not kept). */
export async function loadSlateCopy(slateId: string): Promise<StoredSlateCopy | null> {
  try {
    return await readSlateCopy(slateId);
  } catch {
    return null;
  }
}

/**
 * Fills `doc` from the stored copy (null: it could not be read) and keeps the copy up to date with
 * every later change of the document until stopped.
 */
export function keepSlateCopy(
  doc: Y.Doc,
  place: SlatePlace,
  stored: StoredSlateCopy | null,
  fromService: (origin: unknown) => boolean = () => false,
): SlateCopy {
  if (stored && stored.updates.length > 0) {
    Y.transact(
      doc,
      () => {
        for (const update of stored.updates) Y.applyUpdate(doc, update, FROM_COPY);
      },
      FROM_COPY,
    );
  }
  const writer = slateCopyWriter(place);
  const listeners = new Set<() => void>();
  let kept = stored !== null;
  let stopped = false;
  let rows = stored?.updates.length ?? 0;
  let lastSeq = stored?.lastSeq ?? 0;
  let compacting = false;
  let compactTimer: ReturnType<typeof setTimeout> | null = null;
  let received: Uint8Array[] = [];
  let receivedTimer: ReturnType<typeof setTimeout> | null = null;

  const lose = () => {
    if (!kept) return;
    kept = false;
    for (const listener of [...listeners]) listener();
  };

  const compact = () => {
    if (stopped || compacting || !kept) return;
    compacting = true;
    const upTo = lastSeq;
    const before = rows;
    compactSlateCopy(writer, Y.encodeStateAsUpdate(doc), upTo)
      .then(() => {
        rows = rows - before + 1;
      })
      .catch(lose)
      .finally(() => {
        compacting = false;
      });
  };

  const append = (update: Uint8Array) => {
    appendSlateUpdate(writer, update)
      .then((seq) => {
        // Counted once stored: a fold takes in exactly the rows stored before it.
        rows += 1;
        lastSeq = Math.max(lastSeq, seq);
        if (rows > COMPACT_AFTER_ROWS) compact();
      })
      .catch(lose);
  };

  const storeReceived = () => {
    if (receivedTimer !== null) clearTimeout(receivedTimer);
    receivedTimer = null;
    if (received.length === 0) return;
    const updates = received;
    received = [];
    append(updates.length === 1 ? updates[0]! : Y.mergeUpdates(updates));
  };

  const onUpdate = (update: Uint8Array, origin: unknown) => {
    if (origin === FROM_COPY || stopped) return;
    if (!fromService(origin)) {
      append(update);
      return;
    }
    received.push(update);
    receivedTimer ??= setTimeout(storeReceived, REMOTE_WRITE_DELAY_MS);
  };
  doc.on('update', onUpdate);
  // Many rows read: fold them once the opening is done, so the next one reads a single row.
  if (rows > 1) compactTimer = setTimeout(compact, COMPACT_DELAY_MS);

  const stop = () => {
    if (stopped) return;
    storeReceived();
    stopped = true;
    releaseSlateCopyWriter(writer);
    if (compactTimer !== null) clearTimeout(compactTimer);
    doc.off('update', onUpdate);
  };
  return {
    get kept() {
      return kept;
    },
    onKeptChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    stop,
    drop() {
      stop();
      return dropSlateCopy(place.slateId);
    },
  };
}
