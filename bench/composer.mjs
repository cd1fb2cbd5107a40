// Benchmarks of writing and reading messages, in Debian's Chromium. Run by `make bench`.
// 1. The interface's initial JavaScript (what index.html loads before anything runs), gzip-compressed:
//    the editor, the emoji picker and its data load on demand and are not part of it. Budget 400 KB.
// 2. Keystroke to paint in the composer's rich editor (with a mention, emoji and formatting in the
//    text) against a plain <textarea> in the same page. Target ≤ 2×.
// 3. Opening a cached channel of 300 messages with Markdown, mentions and emoji, against the same rows
//    as plain text: time to the first painted frame and the longest task. Target ≤ 1.5×, no task over 50 ms.
// 4. What the emoji image set adds to the built interface (and so to the desktop binary).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { build, runnerImport } from 'vite';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const dist = join(root, 'dist');
const keystrokes = Number(process.env.ZELTO_BENCH_KEYSTROKES ?? 120);
const openings = Number(process.env.ZELTO_BENCH_OPENINGS ?? 8);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;

// 1. Initial JavaScript.
{
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const files = [
    ...html.matchAll(/<(?:script[^>]*\ssrc|link[^>]*rel="modulepreload"[^>]*\shref)="\/([^"]+\.js)"/g),
  ].map((match) => match[1]);
  const gzip = files.reduce(
    (sum, file) => sum + gzipSync(readFileSync(join(dist, file)), { level: 9 }).length,
    0,
  );
  const lazy = readdirSync(join(dist, 'assets'))
    .filter((name) => name.endsWith('.js') && !files.includes(`assets/${name}`))
    .map(
      (name) =>
        `${name.replace(/-[\w-]{8}\.js$/, '')} ${kb(gzipSync(readFileSync(join(dist, 'assets', name))).length)}`,
    );
  console.log(`initial JS (gzip): ${kb(gzip)} of a 400 KB budget (${files.join(', ')})`);
  console.log(`  loaded on demand: ${lazy.join(', ')}`);
}

// 4. Emoji images.
{
  const dir = join(dist, 'emoji');
  const names = readdirSync(dir).filter((name) => name.endsWith('.png'));
  const bytes = names.reduce((sum, name) => sum + statSync(join(dir, name)).size, 0);
  console.log(`emoji image set: ${names.length} PNG files, ${(bytes / 1048576).toFixed(2)} MB`);
}

// The page for 2 and 3, bundled with the project's own plugins (React, the emoji key list), as the
// production build is.
process.env.NODE_ENV = 'production';
const { module: config } = await runnerImport(resolve(root, 'vite.config.ts'));
const output = await build({
  configFile: false,
  mode: 'production',
  root,
  logLevel: 'warn',
  envPrefix: 'ZELTO_',
  plugins: config.default.plugins,
  define: { 'process.env.NODE_ENV': '"production"' },
  build: {
    write: false,
    minify: true,
    target: 'chrome102',
    cssCodeSplit: false,
    lib: { entry: resolve(root, 'bench/composer.page.tsx'), formats: ['iife'], name: 'ZeltoComposerBench' },
  },
});
const chunks = [output].flat()[0].output;
const script = chunks.find((chunk) => chunk.type === 'chunk').code;
const css = chunks.filter((chunk) => chunk.fileName.endsWith('.css')).map((chunk) => String(chunk.source));

const { module: browserSupport } = await runnerImport(resolve(root, 'tests/support/browser.ts'));
const browser = await browserSupport.launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const origin = 'http://zelto-bench.localhost';
  const emojiDir = join(dist, 'emoji');
  await page.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.pathname.startsWith('/emoji/'))
      return route.fulfill({
        contentType: 'image/png',
        body: readFileSync(join(emojiDir, url.pathname.slice(7))),
      });
    if (url.origin === origin)
      return route.fulfill({
        contentType: 'text/html',
        body: '<!doctype html><meta charset="utf-8"><title>bench</title>',
      });
    // No service: the timeline's fresh fetch fails and the cached list stays.
    return route.abort();
  });
  await page.goto(`${origin}/`);
  for (const sheet of css) await page.addStyleTag({ content: sheet });
  await page.addScriptTag({ content: script });

  // 2. Keystrokes, in alternating rounds so both inputs see the same machine load.
  await page.evaluate(() => globalThis.zeltoComposerBench.mountInputs());
  const rounds = 6;
  for (let round = 0; round < rounds; round++) {
    for (const selector of ['#plain', '#rich .ProseMirror']) {
      await page.click(selector);
      await page.keyboard.press('End');
      for (let i = 0; i < keystrokes / rounds; i++) {
        const before = await page.evaluate(() => globalThis.zeltoComposerBench.sampleCount());
        await page.keyboard.press(i % 6 === 5 ? ' ' : 'abcdefghij'[i % 10]);
        await page.waitForFunction((n) => globalThis.zeltoComposerBench.sampleCount() > n, before, {
          polling: 'raf',
        });
      }
    }
  }
  const times = await page.evaluate(() => globalThis.zeltoComposerBench.takeSamples());
  const plain = median(times.plain);
  const rich = median(times.rich);
  console.log(`keystroke to paint (median of ${times.rich.length}, Chromium)`);
  console.log(
    `  rich editor ${rich.toFixed(1)} ms (p95 ${p95(times.rich).toFixed(1)})   textarea ${plain.toFixed(1)} ms (p95 ${p95(times.plain).toFixed(1)})   ratio ${(rich / plain).toFixed(2)}x (target ≤ 2x)`,
  );

  // 3. Opening a cached channel.
  const results = { plain: [], rich: [] };
  for (let run = 0; run < openings; run++) {
    for (const kind of ['plain', 'rich']) {
      results[kind].push(
        await page.evaluate(([k, r]) => globalThis.zeltoComposerBench.openChannel(k, r), [kind, run]),
      );
    }
  }
  const rows = results.rich[0].rows;
  const paint = (kind) => median(results[kind].map((r) => r.painted));
  const longest = (kind) => Math.max(...results[kind].map((r) => r.longest));
  console.log(`opening a cached ${rows}-message channel (median of ${openings}, longest task of all runs)`);
  console.log(
    `  rich ${paint('rich').toFixed(1)} ms to first paint, longest task ${longest('rich').toFixed(1)} ms   plain ${paint('plain').toFixed(1)} ms, longest task ${longest('plain').toFixed(1)} ms   ratio ${(paint('rich') / paint('plain')).toFixed(2)}x (target ≤ 1.5x, no task over 50 ms)`,
  );
} finally {
  await browser.close();
}
