// Opening a slate of 10,000 lines in Chromium against the real service, each next to a baseline
// measured in the same run. Run by `make bench`.
//  1. `slate reopen vs plain editor`: re-opening the slate while the device holds its copy, until
//     the editor holds every line and has drawn ÷ a plain editor made from the same text in memory.
//  2. `slate first open vs fetch+editor`: the first opening (no copy yet), until the editor holds
//     every line from the service and has drawn ÷ fetching the same text over HTTP from the service
//     and making a plain editor of it.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build, runnerImport } from 'vite';
import WebSocket from 'ws';
import * as Y from 'yjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const OPENINGS = Number(process.env.ZELTO_BENCH_OPENINGS ?? 9);
const LINES = 10_000;

const { module: svc } = await runnerImport(resolve(root, 'tests/support/service.ts'));
const { module: ws } = await runnerImport(resolve(root, 'tests/support/workspace.ts'));
const { module: browserSupport } = await runnerImport(resolve(root, 'tests/support/browser.ts'));
const { module: sync } = await runnerImport(resolve(root, 'slates/syncProvider.ts'));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const until = async (probe, what, ms = 60_000) => {
  const end = Date.now() + ms;
  while (!(await probe())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
};

/** A Node peer: the interface's provider over node's `ws`. */
async function peer(url) {
  const doc = new Y.Doc();
  const provider = new sync.SlateSyncProvider(() => url, '', doc, { createSocket: (u) => new WebSocket(u) });
  provider.connect();
  await until(() => provider.status === 'synced', 'a peer to sync');
  return { doc, provider, text: doc.getText('content') };
}

const pageScript = [
  await build({
    configFile: false,
    root,
    logLevel: 'warn',
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      write: false,
      target: 'chrome102',
      lib: {
        entry: resolve(root, 'bench/slateCopies.page.ts'),
        formats: ['iife'],
        name: 'ZeltoSlateCopyBench',
        fileName: 'page',
      },
    },
  }),
].flat()[0].output[0].code;

const text = Array.from(
  { length: LINES },
  (_, i) => `line ${String(i + 1).padStart(5, '0')}: the quick brown fox jumps over the lazy dog`,
).join('\n');

// The service serves the page and the plain text itself: one origin, the same loopback hops.
const webDir = mkdtempSync(join(tmpdir(), 'zelto-slate-copy-bench-'));
writeFileSync(
  join(webDir, 'index.html'),
  `<!doctype html><meta charset="utf-8"><title>bench</title><script>${pageScript.replaceAll('</script', '<\\/script')}</script>`,
);
writeFileSync(join(webDir, 'slate.txt'), text);
const service = await svc.startService({ dev: true, web: webDir });
const browser = await browserSupport.launchChromium();
try {
  const { orgId, people } = await ws.createWorkspace(service.baseUrl, ['ann@bench.example'], 'slates');
  const [owner] = people;
  const channel = await owner.call('POST', `/organizations/${orgId}/channels`, {
    name: 'slates',
    type: 'private',
  });
  const slate = await owner.call('POST', `/organizations/${orgId}/channels/${channel.id}/code-sessions`, {
    title: 'Bench',
    language: 'plaintext',
  });
  const slateUrl = `${service.baseUrl.replace('http', 'ws')}/api/v1/organizations/${orgId}/code-sessions/${slate.id}/ws?token=${owner.token}`;
  const seeder = await peer(slateUrl);
  seeder.text.insert(0, text);
  seeder.provider.destroy();
  // Stored once the last peer has left; a fresh reader then gets all of it.
  await until(async () => {
    const check = await peer(slateUrl);
    const stored = check.text.length === text.length;
    check.provider.destroy();
    return stored;
  }, 'the seeded text to be stored');

  const page = await browser.newPage();
  await page.goto(`${service.baseUrl}/`);
  await until(() => page.evaluate(() => 'zeltoSlateCopyBench' in globalThis), 'the bench page');
  const run = (name, ...args) =>
    page.evaluate(([n, a]) => globalThis.zeltoSlateCopyBench[n](...a), [name, args]);

  const first = [];
  const fetched = [];
  const reopened = [];
  const plain = [];
  for (let i = 0; i < OPENINGS; i++) {
    await run('forget');
    first.push(await run('firstOpen', slateUrl, slate.id, LINES));
    await until(() => run('held', slate.id), 'the copy to be stored');
    fetched.push(await run('fetchPlain', `${service.baseUrl}/slate.txt`));
    reopened.push(await run('reopen', slateUrl, slate.id, LINES));
    plain.push(await run('plain', text));
  }
  const ratio = (value, baseline) => `${(median(value) / median(baseline)).toFixed(2)}x`;
  const ms = (values) => `${median(values).toFixed(1)} ms`;
  console.log(
    `slates: opening ${LINES} lines (${(text.length / 1024).toFixed(0)} KiB) until drawn, median of ${OPENINGS}`,
  );
  console.log(
    `slate reopen vs plain editor: ${ratio(reopened, plain)}   (${ms(reopened)} vs ${ms(plain)}; target ≤ 1.5x)`,
  );
  console.log(
    `slate first open vs fetch+editor: ${ratio(first, fetched)}   (${ms(first)} vs ${ms(fetched)}; target ≤ 2x)`,
  );
} finally {
  await browser.close();
  await service.stop();
  rmSync(webDir, { recursive: true, force: true });
}
