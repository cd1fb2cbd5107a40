// What changed in a channel's cached message list while a fetch of it was on its way.
//
// A fetch's answer is the service's state when it read the list; a realtime event or a send answer
// that arrives while the answer travels is newer than that answer. Without this journal the older
// answer would win: a message placed meanwhile (or patched into a list that had no data yet) would
// vanish, an edit would be undone, a deleted message would come back. A fetch takes a mark before it
// asks and folds what was journaled since into its answer.

import type { Message } from './records';

export type JournalKind =
  /** The message was placed or replaced with this copy. */
  | 'put'
  /** The copy in the list was replaced only if present (an edit or a reaction). */
  | 'replace'
  /** The message was removed. */
  | 'remove'
  /** The copy in the list was changed in place (counters, optimistic reactions). */
  | 'touch';

export interface JournalNote {
  kind: JournalKind;
  id: string;
  message?: Message;
}

interface JournalEntry extends JournalNote {
  seq: number;
  key: string;
}

/** Far more changes than arrive during any one fetch; older ones are forgotten. */
const JOURNAL_LIMIT = 2000;

let clock = 0;
let entries: JournalEntry[] = [];

/** The mark a fetch takes before it asks. */
export function journalMark(): number {
  return clock;
}

export function noteListChange(key: string, note: JournalNote): void {
  entries.push({ ...note, seq: ++clock, key });
  if (entries.length > JOURNAL_LIMIT * 2) entries = entries.slice(-JOURNAL_LIMIT);
}

/**
 * The changes to the list `key` since `mark`, oldest first; null when the journal no longer reaches
 * back that far (the caller then cannot tell what changed and must not remove anything).
 */
export function changesSince(key: string, mark: number): JournalNote[] | null {
  if (mark < clock && (entries.length === 0 || entries[0].seq > mark + 1)) return null;
  return entries.filter((entry) => entry.seq > mark && entry.key === key);
}

// Event gaps: while the realtime socket was closed, changes to any message may have been missed, and
// a resync that only joins the newest pages to the loaded list would never see them in older rows. Each
// reopening counts a gap; a list remembers the count at which it was last checked whole (`checked` on
// its page) and the next resync after a gap checks it whole again.
let gaps = 0;

/** Realtime events may have been missed until now (the socket reopened after a drop). */
export function noteEventGap(): void {
  gaps += 1;
}

/** The gap count a fetch takes before it asks. */
export function eventGapMark(): number {
  return gaps;
}
