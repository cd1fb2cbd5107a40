// The plain rules of slates: how a slate is described in the picker, which slates a search keeps,
// and what a rename sends.
import { formatDistance } from 'date-fns';
import type { CodeSession } from '../core/records';
import type { SlateProblem } from './syncProvider';

/** A new slate: the client offers no language choice, and its editor has no language mode. */
export const NEW_SLATE = { title: 'Untitled', language: 'plaintext' } as const;
export const MAX_TITLE_LENGTH = 120;
/** The badge while a slate cannot sync and its changes wait in the device's copy. */
export const OFFLINE_KEPT_TEXT = 'Offline — changes are kept on this device';
/** The picker offers a search field above this many slates. */
export const PICKER_SEARCH_ABOVE = 5;
/** A slate last active this long after its creation counts as edited. */
const EDITED_AFTER_MS = 5000;

function time(iso: string | null | undefined): number | null {
  if (!iso) return null;
  const ms = Date.parse(iso);
  return Number.isNaN(ms) ? null : ms;
}

/** "Edited about 2 hours ago" or "Created less than a minute ago". */
export function describeSlateActivity(
  slate: Pick<CodeSession, 'created_at' | 'last_active_at'>,
  now: number = Date.now(),
): string {
  const created = time(slate.created_at) ?? now;
  const active = time(slate.last_active_at);
  const [word, at] =
    active !== null && active - created > EDITED_AFTER_MS ? ['Edited', active] : ['Created', created];
  return `${word} ${formatDistance(at, now, { addSuffix: true })}`;
}

/** The slates whose title holds the trimmed query, ignoring case, in the given order. */
export function filterSlates<T extends Pick<CodeSession, 'title'>>(slates: readonly T[], query: string): T[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [...slates];
  return slates.filter((slate) => (slate.title ?? '').toLowerCase().includes(needle));
}

/** The title a rename sends, or null when the field is blank or unchanged (nothing is sent then). */
export function renamedTitle(current: string | null | undefined, draft: string): string | null {
  const title = draft.trim();
  return title && title !== (current ?? '') ? title : null;
}

/** What the pane says while this side's changes are not shared, by the provider's problem. */
export const SLATE_PROBLEM_TEXT: Record<SlateProblem, string> = {
  'too-large': 'Your last change is too large to share. Undo it to go on editing together.',
  full: 'This slate has reached its size limit, so your latest changes aren’t shared. Remove some text to go on editing together.',
};

/** The toast of a paste or drop refused as too large for one change. */
export const CHANGE_TOO_LARGE_TEXT = 'That’s too much to add to a slate at once.';
