// The emoji image set the interface serves itself: the 64 px Twemoji PNGs of `emoji-datasource-twitter`
// (graphics under CC-BY 4.0), named by their code points. Only images of emoji that the picker's data
// (`@emoji-mart/data`) knows are shipped; the same list, as image keys, becomes the virtual module
// "virtual:emoji-keys", so the page knows which sequences have an image without fetching anything.
// The images are copied into the build output (never committed) and served by the dev server.
import { createReadStream, copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';

const require = createRequire(import.meta.url);
const VIRTUAL_ID = 'virtual:emoji-keys';
const RESOLVED_ID = '\0virtual:emoji-keys';
/** Where the images live under the site root; `EMOJI_BASE_URL` in core/config.ts points here. */
export const EMOJI_DIR = 'emoji';

interface EmojiMartData {
  emojis: Record<string, { skins: { unified: string }[] }>;
}

function imageDir(): string {
  return join(dirname(require.resolve('emoji-datasource-twitter/package.json')), 'img/twitter/64');
}

/** Image keys ("1f44d", "2764-fe0f", "1f1e9-1f1ea") known to the picker's data and present in the set. */
export function knownEmojiKeys(): string[] {
  const data = JSON.parse(readFileSync(require.resolve('@emoji-mart/data'), 'utf8')) as EmojiMartData;
  const images = new Set(readdirSync(imageDir()));
  const keys = new Set<string>();
  for (const emoji of Object.values(data.emojis)) {
    for (const skin of emoji.skins) {
      const key = skin.unified.toLowerCase();
      if (images.has(`${key}.png`)) keys.add(key);
    }
  }
  return [...keys].sort();
}

const NOTICE = `Emoji graphics: Twemoji (https://github.com/jdecked/twemoji), licensed under CC-BY 4.0
(https://creativecommons.org/licenses/by/4.0/), as packaged by emoji-datasource-twitter.
`;

export function emojiImages(): Plugin {
  let keys: string[] | null = null;
  const known = () => (keys ??= knownEmojiKeys());
  let outDir = 'dist';
  let isBuild = false;
  return {
    name: 'zelto-emoji-images',
    configResolved(config) {
      outDir = config.build.outDir;
      isBuild = config.command === 'build' && !config.build.ssr && !config.build.lib;
    },
    resolveId(id) {
      return id === VIRTUAL_ID ? RESOLVED_ID : null;
    },
    load(id) {
      // One space-separated string: smaller to ship and faster to parse than an array literal.
      return id === RESOLVED_ID ? `export default ${JSON.stringify(known().join(' '))};` : null;
    },
    configureServer(server) {
      const dir = imageDir();
      server.middlewares.use(`/${EMOJI_DIR}/`, (req, res, next) => {
        const name = (req.url ?? '').split('?')[0]!.replace(/^\//, '');
        const match = /^([0-9a-f-]+)\.png$/.exec(name);
        if (!match || !known().includes(match[1]!)) return next();
        res.setHeader('Content-Type', 'image/png');
        res.setHeader('Cache-Control', 'public, max-age=86400');
        createReadStream(join(dir, name)).pipe(res);
      });
    },
    writeBundle() {
      if (!isBuild) return;
      const from = imageDir();
      const to = join(outDir, EMOJI_DIR);
      mkdirSync(to, { recursive: true });
      for (const key of known()) copyFileSync(join(from, `${key}.png`), join(to, `${key}.png`));
      writeFileSync(join(to, 'NOTICE.txt'), NOTICE);
    },
  };
}
