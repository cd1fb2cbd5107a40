// Benchmark of the outbox in Chromium against the real local service: 200 messages queued and then
// flushed by the outbox, against 200 direct `sendMessage` calls made one after another in the same
// run. The figure is the outbox's speed relative to the direct calls (1.00x = as fast). Run by
// `make bench`.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build, runnerImport } from 'vite';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const count = Number(process.env.ZELTO_BENCH_MESSAGES ?? 200);
const rounds = Number(process.env.ZELTO_BENCH_ROUNDS ?? 3);

const output = await build({
  configFile: false,
  root,
  logLevel: 'warn',
  envPrefix: 'ZELTO_',
  // Calls go to the page's own origin: the service serves the page.
  define: { 'process.env.NODE_ENV': '"production"', 'import.meta.env.ZELTO_API_BASE_URL': '""' },
  build: {
    write: false,
    minify: false,
    target: 'chrome102',
    lib: { entry: resolve(root, 'bench/outbox.page.ts'), formats: ['iife'], name: 'ZeltoOutboxBench' },
  },
});
const script = [output].flat()[0].output[0].code;
const webDir = mkdtempSync(join(tmpdir(), 'zelto-bench-outbox-'));
writeFileSync(join(webDir, 'bench.js'), script);
writeFileSync(
  join(webDir, 'index.html'),
  '<!doctype html><meta charset="utf-8"><title>bench</title><script src="/bench.js"></script>',
);

const { module: serviceSupport } = await runnerImport(resolve(root, 'tests/support/service.ts'));
const { module: workspaceSupport } = await runnerImport(resolve(root, 'tests/support/workspace.ts'));
const { module: browserSupport } = await runnerImport(resolve(root, 'tests/support/browser.ts'));
const service = await serviceSupport.startService({ web: webDir });
const browser = await browserSupport.launchChromium();
try {
  const { orgId, people } = await workspaceSupport.createWorkspace(service.baseUrl, ['bench@example.com']);
  const [writer] = people;
  const channel = await writer.call('POST', `/organizations/${orgId}/channels`, {
    name: 'outbox-bench',
    type: 'public',
    member_ids: [],
  });
  const page = await browser.newPage();
  await page.goto(`${service.baseUrl}/`);
  const results = await page.evaluate(
    ([setup, n]) => globalThis.zeltoBench.run(setup, n),
    [{ orgId, channelId: channel.id, accessToken: writer.token, count }, rounds],
  );

  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const directMs = median(results.map((r) => r.direct));
  const queuedMs = median(results.map((r) => r.queued));
  console.log(
    `outbox vs direct sendMessage (Chromium, real service, ${count} messages, median of ${rounds})`,
  );
  console.log(
    `${`${count} queued messages flushed by the outbox`.padEnd(48)} ${queuedMs.toFixed(0).padStart(7)} ms   direct ${directMs.toFixed(0).padStart(7)} ms   speed ${(directMs / queuedMs).toFixed(2)}x`,
  );
} finally {
  await browser.close();
  await service.stop();
  rmSync(webDir, { recursive: true, force: true });
}
