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
