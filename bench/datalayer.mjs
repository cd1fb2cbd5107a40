// Benchmark of the interface's data layer in real Chromium against real IndexedDB. Each figure is
// the median time of one operation and its ratio to the same rows written or read with plain
// IndexedDB calls in the same run. Run by `make bench`.
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';
import { build, runnerImport } from 'vite';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const iterations = Number(process.env.ZELTO_BENCH_ITERATIONS ?? 30);

const output = await build({
  configFile: false,
  root,
  logLevel: 'warn',
  envPrefix: 'ZELTO_',
  define: { 'process.env.NODE_ENV': '"production"' },
  build: {
    write: false,
    minify: false,
    target: 'chrome102',
    lib: {
      entry: resolve(root, 'bench/datalayer.page.ts'),
      formats: ['iife'],
      name: 'ZeltoBenchPage',
      fileName: 'page',
    },
  },
});
const script = [output].flat()[0].output[0].code;

const { module: browserSupport } = await runnerImport(resolve(root, 'tests/support/browser.ts'));
const browser = await browserSupport.launchChromium();
try {
  const page = await browser.newPage();
  const origin = 'http://zelto-bench.localhost';
  await page.route(`${origin}/**`, (route) =>
    route.fulfill({
      contentType: 'text/html',
      body: '<!doctype html><meta charset="utf-8"><title>bench</title>',
    }),
  );
  await page.goto(`${origin}/`);
  await page.addScriptTag({ content: script });
  const results = await page.evaluate((n) => globalThis.zeltoBench.run(n), iterations);

  console.log(`data layer vs plain IndexedDB (Chromium, median of ${iterations} runs)`);
  for (const r of results) {
    const ratio = r.layerMs / r.rawMs;
    console.log(
      `${r.name.padEnd(56)} ${r.layerMs.toFixed(3).padStart(8)} ms/op   raw ${r.rawMs.toFixed(3).padStart(8)} ms/op   ratio ${ratio.toFixed(2)}x`,
    );
  }
} finally {
  await browser.close();
}
