// Emoji by name: ":tada:" written in a message becomes 🎉 when it is sent. The names are those of the
// picker's data (ids and their aliases), loaded on first use.
import { emojiImageKey } from './emoji';

interface NameData {
  emojis: Record<string, { skins: { native: string }[] }>;
  aliases: Record<string, string>;
}

/** A name as written between colons; the editor writes "_" as "\_" in Markdown. */
const NAMED = /:((?:[a-z0-9+-]|\\?_)+):/g;
/** Code blocks and code spans keep their text as written. */
const CODE = /(```[\s\S]*?(?:```|$)|`[^`\n]*`)/;

let names: Promise<ReadonlyMap<string, string>> | null = null;

/** Every name the app draws an emoji for, and that emoji. */
export function emojiNames(): Promise<ReadonlyMap<string, string>> {
  names ??= import('@emoji-mart/data').then(({ default: data }) => {
    const { emojis, aliases } = data as unknown as NameData;
    const map = new Map<string, string>();
    for (const [id, emoji] of Object.entries(emojis)) {
      const native = emoji.skins[0]?.native;
      if (native && emojiImageKey(native)) map.set(id, native);
    }
    for (const [alias, id] of Object.entries(aliases)) {
      const native = map.get(id);
      if (native && !map.has(alias)) map.set(alias, native);
    }
    return map;
  });
  return names;
}

/** The Markdown text with every known `:name:` outside code replaced by its emoji; others stay. */
export function replaceEmojiNames(markdown: string, known: ReadonlyMap<string, string>): string {
  return markdown
    .split(CODE)
    .map((part, index) =>
      index % 2 === 1
        ? part
        : part.replace(NAMED, (whole, name: string) => known.get(name.replace(/\\_/g, '_')) ?? whole),
    )
    .join('');
}

export interface EmojiNameMatch {
  name: string;
  emoji: string;
}

export const EMOJI_SUGGESTIONS_SHOWN = 8;

/**
 * The emoji offered for a name being typed (without its colon), each emoji once under its best name:
 * names that begin with the text first, then those with a part ("_"-separated) that does, then the
 * rest that contain it; shorter names first within each, then alphabetical.
 */
export function emojiCandidates(known: ReadonlyMap<string, string>, typed: string): EmojiNameMatch[] {
  const query = typed.toLowerCase();
  if (!query) return [];
  const found: { name: string; emoji: string; rank: number }[] = [];
  for (const [name, emoji] of known) {
    const at = name.indexOf(query);
    if (at < 0) continue;
    const rank = at === 0 ? 0 : name[at - 1] === '_' || name[at - 1] === '-' ? 1 : 2;
    found.push({ name, emoji, rank });
  }
  found.sort((a, b) => a.rank - b.rank || a.name.length - b.name.length || a.name.localeCompare(b.name));
  const seen = new Set<string>();
  const shown: EmojiNameMatch[] = [];
  for (const { name, emoji } of found) {
    if (seen.has(emoji)) continue;
    seen.add(emoji);
    shown.push({ name, emoji });
    if (shown.length === EMOJI_SUGGESTIONS_SHOWN) break;
  }
  return shown;
}
