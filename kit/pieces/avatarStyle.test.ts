import { describe, expect, it } from 'vitest';
import {
  avatarGradient,
  badgeLetters,
  initials,
  nameHash,
  paletteIndex,
  resolvePicturePath,
} from './avatarStyle';

describe('name hash and palette', () => {
  it.each([
    ['abc', 96354, 2],
    ['?', 63, 7],
    ['', 0, 0],
  ])('%j hashes to %i, palette entry %i', (name, hash, index) => {
    expect(nameHash(name)).toBe(hash);
    expect(paletteIndex(name)).toBe(index);
  });

  it('wraps at 2^32 for long names instead of losing precision', () => {
    const name = 'Bartholomew Fitzgerald-Worthington the Third';
    let expected = 0n;
    for (const ch of name) expected = (expected * 31n + BigInt(ch.charCodeAt(0))) % 2n ** 32n;
    expect(nameHash(name)).toBe(Number(expected));
  });

  it('hashes UTF-16 code units, so an astral emoji counts twice', () => {
    expect(nameHash('😀')).toBe((0xd83d * 31 + 0xde00) >>> 0);
  });

  it('gives the same gradient for the same name', () => {
    expect(avatarGradient('Jane Doe')).toBe(avatarGradient('Jane Doe'));
    expect(avatarGradient('abc')).toBe('linear-gradient(135deg, #10B981, #059669)');
  });
});

describe('initials', () => {
  it.each([
    ['jane.doe', 'JD'],
    ['Alice', 'AL'],
    ['  mary   ann  smith ', 'MA'],
    ['john_paul-jones', 'JP'],
    ['x', 'X'],
    ['?', '?'],
    ['...bob', '..'],
    ['bob@example.com', 'BC'],
    // User-perceived characters, never half of a surrogate pair.
    ['😀 Party', '😀P'],
    ['👨‍👩‍👧 Family', '👨‍👩‍👧F'],
    ['🇫🇷', '🇫🇷'],
    ['𝒜da', '𝒜D'],
  ])('%j gives %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it.each([
    ['acme', 'AC'],
    ['a😀b', 'A😀'],
    ['🇫🇷🇩🇪 Partners', '🇫🇷🇩🇪'],
    ['👩‍💻', '👩‍💻'],
  ])('badge letters of %j are %j', (label, expected) => {
    expect(badgeLetters(label)).toBe(expected);
  });
});

describe('picture path', () => {
  it.each([
    ['https://cdn.example.com/a.png', 'https://cdn.example.com/a.png'],
    ['http://x/a.png', 'http://x/a.png'],
    ['/uploads/a.png', 'http://127.0.0.1:8787/uploads/a.png'],
    [null, undefined],
    ['', undefined],
  ])('%j resolves to %j', (path, expected) => {
    expect(resolvePicturePath(path, 'http://127.0.0.1:8787')).toBe(expected);
  });
});
