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

export function initials(name: string): string {
  const trimmed = name.trim();
  const parts = trimmed.split(/[\s._-]+/).filter((part) => part.length > 0);
  const letters = parts.length >= 2 ? parts[0]!.charAt(0) + parts[1]!.charAt(0) : trimmed.slice(0, 2);
  return letters.toUpperCase();
}

/** A path starting with "http" is used as is; any other is served by the API origin. */
export function resolvePicturePath(path: string | null | undefined, apiBaseUrl: string): string | undefined {
  if (!path) return undefined;
  if (path.startsWith('http')) return path;
  return apiBaseUrl + path;
}
