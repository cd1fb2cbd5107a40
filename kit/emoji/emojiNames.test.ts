import { describe, expect, it } from 'vitest';
import { emojiNames, replaceEmojiNames } from './emojiNames';

describe('emoji by name', () => {
  it.each([
    ['a known name', 'ship it :rocket:', 'ship it 🚀'],
    ['an alias', ':thumbsup: from me', '👍 from me'],
    ['a name with an underscore as the editor writes it', 'done :white\\_check\\_mark:', 'done ✅'],
    ['several, side by side', ':tada::fire:', '🎉🔥'],
    ['an unknown name stays as typed', 'see :not_an_emoji: and :Rocket:', 'see :not_an_emoji: and :Rocket:'],
    ['times stay times', 'at 10:30:15', 'at 10:30:15'],
    ['code spans keep their text', 'type `:rocket:` for :rocket:', 'type `:rocket:` for 🚀'],
    ['code blocks keep their text', '```\n:tada:\n```\n:tada:', '```\n:tada:\n```\n🎉'],
  ])('%s', async (_name, written, sent) => {
    expect(replaceEmojiNames(written, await emojiNames())).toBe(sent);
  });
});
