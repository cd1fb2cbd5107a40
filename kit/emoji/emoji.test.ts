import { describe, expect, it } from 'vitest';
import { codePointKey, emojiImageKey, emojiImageUrl, splitEmoji } from './emoji';

describe('emoji images', () => {
  it.each([
    ['a plain emoji', '😀', '1f600'],
    ['a skin tone', '👍🏽', '1f44d-1f3fd'],
    ['a flag', '🇩🇪', '1f1e9-1f1ea'],
    ['a joined sequence', '👩‍💻', '1f469-200d-1f4bb'],
    ['a sequence with its variation selector', '❤️', '2764-fe0f'],
    ['an unknown variation selector, tried without it', '👍️', '1f44d'],
    ['a short code point, padded', '©️', '00a9-fe0f'],
  ])('finds the image of %s', (_case, emoji, key) => {
    expect(emojiImageKey(emoji)).toBe(key);
  });

  it('leaves sequences without an image as text', () => {
    // A bare heart and a bare copyright sign are text presentation: the data only knows them with FE0F.
    expect(emojiImageKey('❤')).toBeNull();
    expect(splitEmoji('© 2026 ❤')).toEqual(['© 2026 ❤']);
  });

  it('splits text into plain pieces and emoji', () => {
    expect(splitEmoji('hi 👋🏾 there 🇫🇷🇩🇪!')).toEqual([
      'hi ',
      { emoji: '👋🏾', key: '1f44b-1f3fe' },
      ' there ',
      { emoji: '🇫🇷', key: '1f1eb-1f1f7' },
      { emoji: '🇩🇪', key: '1f1e9-1f1ea' },
      '!',
    ]);
    expect(splitEmoji('no emoji here')).toEqual(['no emoji here']);
  });

  it('addresses images by key under the served set', () => {
    expect(codePointKey('a😀')).toBe('0061-1f600');
    expect(emojiImageUrl('1f600')).toBe('/emoji/1f600.png');
  });
});
