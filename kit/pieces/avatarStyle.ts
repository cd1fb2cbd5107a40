// How a person or organisation without a picture is drawn: a gradient picked by a hash of the name,
// and initials.

export const AVATAR_PALETTE: ReadonlyArray<readonly [string, string]> = [
  ['#6366F1', '#8B5CF6'],
  ['#3B82F6', '#06B6D4'],
  ['#10B981', '#059669'],
  ['#F59E0B', '#F97316'],
  ['#F43F5E', '#EC4899'],
  ['#8B5CF6', '#D946EF'],
  ['#14B8A6', '#0EA5E9'],
  ['#64748B', '#475569'],
];

/** h = h × 31 + c over the UTF-16 code units, as an unsigned 32-bit number. */
export function nameHash(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i++) {
    h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  }
  return h;
}

export function paletteIndex(name: string): number {
  return nameHash(name) % AVATAR_PALETTE.length;
}

export function avatarGradient(name: string): string {
  const [from, to] = AVATAR_PALETTE[paletteIndex(name)]!;
  return `linear-gradient(135deg, ${from}, ${to})`;
}

const segmenter =
  typeof Intl !== 'undefined' && 'Segmenter' in Intl
    ? new Intl.Segmenter(undefined, { granularity: 'grapheme' })
    : null;

/**
 * The first `count` user-perceived characters of a text: an emoji, a flag or a letter with its
 * accents is one character, never split into halves of a surrogate pair.
 */
export function leadingCharacters(text: string, count: number): string {
  if (!segmenter) return Array.from(text).slice(0, count).join('');
  let out = '';
  let taken = 0;
  for (const { segment } of segmenter.segment(text)) {
    if (taken === count) break;
    out += segment;
    taken += 1;
  }
  return out;
}

export function initials(name: string): string {
  const trimmed = name.trim();
  const parts = trimmed.split(/[\s._-]+/).filter((part) => part.length > 0);
  const letters =
    parts.length >= 2
      ? leadingCharacters(parts[0]!, 1) + leadingCharacters(parts[1]!, 1)
      : leadingCharacters(trimmed, 2);
  return letters.toUpperCase();
}

/** An organisation badge's letters: the first two characters of its label. */
export function badgeLetters(label: string): string {
  return leadingCharacters(label, 2).toUpperCase();
}

/** A path starting with "http" is used as is; any other is served by the API origin. */
export function resolvePicturePath(path: string | null | undefined, apiBaseUrl: string): string | undefined {
  if (!path) return undefined;
  if (path.startsWith('http')) return path;
  return apiBaseUrl + path;
}
