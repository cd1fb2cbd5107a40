/** The search runs this long after the last keystroke. */
export const SEARCH_DELAY_MS = 300;
export const MIN_QUERY_LENGTH = 2;

/** Whether a (trimmed) query is long enough to be searched; characters, not UTF-16 units. */
export function searchable(query: string): boolean {
  return Array.from(query).length >= MIN_QUERY_LENGTH;
}
