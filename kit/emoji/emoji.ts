// Emoji sequences in text and the images that draw them. A sequence is a flag (two regional-indicator
// symbols) or a pictographic character with an optional variation selector or skin tone, optionally
// joined by zero-width joiners to more of the same. Its image key is its code points in lower-case hex
// joined by "-"; a key the emoji data does not know is tried again without "fe0f", and a sequence
// with neither stays text.
import knownKeyList from 'virtual:emoji-keys';
import { config } from '../../core/config';

const PART = '\\p{Extended_Pictographic}(?:\\uFE0F|\\p{Emoji_Modifier})?';
const SEQUENCE = `\\p{Regional_Indicator}{2}|${PART}(?:\\u200D${PART})*`;

/** A fresh global pattern per call, so callers never share `lastIndex`. */
export function emojiPattern(): RegExp {
  return new RegExp(SEQUENCE, 'gu');
}

const ANY_EMOJI = new RegExp(`${PART}|\\p{Regional_Indicator}`, 'u');

let known: Set<string> | null = null;
function knownKeys(): Set<string> {
  return (known ??= new Set(knownKeyList.split(' ')));
}

/** "👍🏽" → "1f44d-1f3fd"; code points below 0x1000 are padded to four digits as the image set names them. */
export function codePointKey(sequence: string): string {
  const points: string[] = [];
  for (const char of sequence) points.push(char.codePointAt(0)!.toString(16).padStart(4, '0'));
  return points.join('-');
}

/** The image key of a sequence, or null when the set has no image for it. */
export function emojiImageKey(sequence: string): string | null {
  const key = codePointKey(sequence);
  const keys = knownKeys();
  if (keys.has(key)) return key;
  const bare = key
    .split('-')
    .filter((point) => point !== 'fe0f')
    .join('-');
  return bare !== key && keys.has(bare) ? bare : null;
}

export function emojiImageUrl(key: string): string {
  return `${config.EMOJI_BASE_URL}${key}.png`;
}

export interface EmojiPiece {
  emoji: string;
  key: string;
}

/** Splits text into plain pieces and emoji that have an image, in order; text without emoji stays whole. */
export function splitEmoji(text: string): (string | EmojiPiece)[] {
  if (!ANY_EMOJI.test(text)) return [text];
  const parts: (string | EmojiPiece)[] = [];
  let plain = '';
  let last = 0;
  for (const match of text.matchAll(emojiPattern())) {
    const at = match.index ?? 0;
    plain += text.slice(last, at);
    last = at + match[0].length;
    const key = emojiImageKey(match[0]);
    if (!key) {
      plain += match[0];
      continue;
    }
    if (plain) parts.push(plain);
    plain = '';
    parts.push({ emoji: match[0], key });
  }
  plain += text.slice(last);
  if (plain) parts.push(plain);
  return parts;
}
