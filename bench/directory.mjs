// The directory's people tab with 5,000 members in Debian's Chromium, with the app's styles: how
// long mounting, scrolling and searching take, each next to mounting a 48-member directory in the
// same run, and the longest task seen (the aim: none over 50 ms). Run by `make bench`.
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { build, runnerImport } from 'vite';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

const output = await build({
  configFile: false,
  root,
  logLevel: 'warn',
  envPrefix: 'ZELTO_',
  plugins: [react()],
  define: { 'process.env.NODE_ENV': '"production"' },
  build: {
    write: false,
    minify: true,
    target: 'chrome102',
    cssCodeSplit: false,
    lib: {
      entry: resolve(root, 'bench/directory.page.tsx'),
      formats: ['iife'],
      name: 'ZeltoDirectoryBench',
      fileName: 'page',
    },
  },
});
const files = [output].flat()[0].output;
const script = files.find((file) => file.type === 'chunk').code;
const css = files.find((file) => file.fileName.endsWith('.css'))?.source ?? '';

const { module: browserSupport } = await runnerImport(resolve(root, 'tests/support/browser.ts'));
const browser = await browserSupport.launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const origin = 'http://zelto-bench.localhost';
  await page.route(`${origin}/**`, (route) =>
    route.fulfill({
      contentType: 'text/html',
      body: '<!doctype html><meta charset="utf-8"><title>bench</title>',
    }),
  );
  await page.goto(`${origin}/`);
  await page.addStyleTag({ content: String(css) });
  await page.addScriptTag({ content: script });
  const results = await page.evaluate(() => globalThis.zeltoBench.run());

  console.log('directory, people tab (Chromium); ratios to mounting a 48-member directory');
  let worst = 0;
  for (const r of results) {
    worst = Math.max(worst, r.longestTaskMs);
    console.log(
      `${r.name.padEnd(44)} ${r.ms.toFixed(1).padStart(7)} ms   ratio ${(r.ms / r.baselineMs).toFixed(2)}x   longest task ${r.longestTaskMs.toFixed(0)} ms`,
    );
  }
  console.log(`longest task: ${worst.toFixed(0)} ms (aim: none over 50 ms)`);
} finally {
  await browser.close();
}
