// Benchmarks of slates against the real local service, each next to a baseline measured in the
// same run. Run by `make bench`.
//  1. Remote keystroke latency: a character typed in one Chromium page's slate editor until it is
//     in another page's editor, through the service (half the time until that page's answering
//     keystroke is back, so one page's clock measures it); baseline: the same frame's round trip
//     through a bare WebSocket echo of the service from the same page (the same two hops).
//  2. Opening a slate of 10,000 lines until its editor holds them all and has drawn; baseline: the
//     same text in the same editor without sync.
//  3. Service memory per open slate with 20 peers; baseline: 20 bare echo sockets.
//  4. Service CPU for 1,000 small updates/s across 50 slates; baseline: the same frames through
//     50 echo sockets at the same rate.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build, runnerImport } from 'vite';
import WebSocket from 'ws';
import * as Y from 'yjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const KEYSTROKES = Number(process.env.ZELTO_BENCH_KEYSTROKES ?? 300);
const OPENINGS = Number(process.env.ZELTO_BENCH_OPENINGS ?? 7);
const LINES = 10_000;
const SLATES_FOR_MEMORY = 10;
const PEERS = 20;
const CPU_SLATES = 50;
const CPU_SECONDS = Number(process.env.ZELTO_BENCH_CPU_SECONDS ?? 10);

const { module: svc } = await runnerImport(resolve(root, 'tests/support/service.ts'));
const { module: ws } = await runnerImport(resolve(root, 'tests/support/workspace.ts'));
const { module: browserSupport } = await runnerImport(resolve(root, 'tests/support/browser.ts'));
const { module: sync } = await runnerImport(resolve(root, 'slates/syncProvider.ts'));

const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const median = (values) => quantile(values, 0.5);
const until = async (probe, what, ms = 60_000) => {
  const end = Date.now() + ms;
  while (!(await probe())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
};

/** The service's resident memory (kB) and CPU time (clock ticks) from /proc. */
const rssKb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const cpuTicks = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]); // utime + stime
};
const TICKS_PER_SECOND = 100;

/** A fresh service with one workspace, one channel and `slates` slates; answers what a peer needs. */
async function serviceWithSlates(slates, web) {
  // One person opens every peer of the memory benchmark: more sockets than a person may usually have.
  const service = await svc.startService({ dev: true, web, extraArgs: ['--max-sockets-per-user', '1000'] });
  const { orgId, people } = await ws.createWorkspace(
    service.baseUrl,
    ['ann@bench.example', 'bob@bench.example'],
    'slates',
  );
  const [owner, member] = people;
  const channel = await owner.call('POST', `/organizations/${orgId}/channels`, {
    name: 'slates',
    type: 'private',
    member_ids: [member.id],
  });
  const ids = [];
  for (let i = 0; i < slates; i++) {
    const slate = await owner.call('POST', `/organizations/${orgId}/channels/${channel.id}/code-sessions`, {
      title: `Bench ${i}`,
      language: 'plaintext',
    });
    ids.push(slate.id);
  }
  const wsBase = service.baseUrl.replace('http', 'ws');
  const slateUrl = (id, token = owner.token) =>
    `${wsBase}/api/v1/organizations/${orgId}/code-sessions/${id}/ws?token=${token}`;
  return { service, ids, slateUrl, echoUrl: `${wsBase}/api/v1/dev/echo`, owner, member };
}

/** A Node peer: the interface's provider over node's `ws`. */
async function peer(url) {
  const doc = new Y.Doc();
  const provider = new sync.SlateSyncProvider(() => url, '', doc, { createSocket: (u) => new WebSocket(u) });
  provider.connect();
  await until(() => provider.status === 'synced', 'a peer to sync');
  return { doc, provider, text: doc.getText('content') };
}

function openEcho(url) {
  return new Promise((resolveOpen, reject) => {
    const socket = new WebSocket(url);
    socket.once('open', () => resolveOpen(socket));
    socket.once('error', reject);
  });
}

/** A one-character update as the provider frames it (message type, step, length, update). */
function keystrokeFrame() {
  const doc = new Y.Doc();
  doc.getText('content').insert(0, 'seed');
  const before = Y.encodeStateVector(doc);
  doc.getText('content').insert(4, 'x');
  const update = Y.encodeStateAsUpdate(doc, before);
  return [0, 2, update.length, ...update];
}

const line = (label, value, baseline, unit, note = '') =>
  console.log(
    `  ${label.padEnd(44)} ${value.toFixed(2).padStart(9)} ${unit}   baseline ${baseline.toFixed(2).padStart(9)} ${unit}   ratio ${(value / baseline).toFixed(2)}x${note}`,
  );

// ---- 1 and 2: in Chromium ----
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
        entry: resolve(root, 'bench/slates.page.ts'),
        formats: ['iife'],
        name: 'ZeltoSlateBench',
        fileName: 'page',
      },
    },
  }),
].flat()[0].output[0].code;

{
  // The service serves the page itself: browsers keep pages from elsewhere off loopback sockets.
  const webDir = mkdtempSync(join(tmpdir(), 'zelto-slate-bench-'));
  writeFileSync(
    join(webDir, 'index.html'),
    `<!doctype html><meta charset="utf-8"><title>bench</title><script>${pageScript.replaceAll('</script', '<\\/script')}</script>`,
  );
  const { service, ids, slateUrl, echoUrl, member } = await serviceWithSlates(2, webDir);
  const browser = await browserSupport.launchChromium();
  try {
    const newPage = async () => {
      const page = await browser.newPage();
      await page.goto(`${service.baseUrl}/`);
      await until(() => page.evaluate(() => 'zeltoSlateBench' in globalThis), 'the bench page');
      return page;
    };
    const [writer, reader] = [await newPage(), await newPage()];

    // 1. Keystrokes from one page to the other, at a steady typing pace.
    await writer.evaluate((url) => globalThis.zeltoSlateBench.join(url), slateUrl(ids[0]));
    await reader.evaluate(
      (url) => globalThis.zeltoSlateBench.join(url, true),
      slateUrl(ids[0], member.token),
    );
    const gap = 50; // a quick typist
    const sent = await writer.evaluate(([n, g]) => globalThis.zeltoSlateBench.type(n, g), [KEYSTROKES, gap]);
    await until(
      async () => (await writer.evaluate(() => globalThis.zeltoSlateBench.arrivals().length)) >= KEYSTROKES,
      'keystrokes',
    );
    const answered = await writer.evaluate(() => globalThis.zeltoSlateBench.arrivals());
    const delays = sent.map((t, i) => (answered[i] - t) / 2);
    const echo = await writer.evaluate(
      ([url, frame, n, g]) => globalThis.zeltoSlateBench.echo(url, frame, n, g),
      [echoUrl, keystrokeFrame(), KEYSTROKES, gap],
    );
    console.log(
      `slates: remote keystroke, ${KEYSTROKES} characters typed ${gap} ms apart (page → service → page)`,
    );
    line('p50', median(delays), median(echo), 'ms', '  (baseline: echo round trip)');
    line('p99', quantile(delays, 0.99), quantile(echo, 0.99), 'ms');

    // 2. Opening 10,000 lines.
    const seeder = await peer(slateUrl(ids[1]));
    const text = Array.from(
      { length: LINES },
      (_, i) => `line ${String(i + 1).padStart(5, '0')}: the quick brown fox jumps over the lazy dog`,
    ).join('\n');
    seeder.text.insert(0, text);
    seeder.provider.destroy();
    // Stored once the last peer has left; a fresh reader then gets all of it.
    await until(async () => {
      const check = await peer(slateUrl(ids[1]));
      const stored = check.text.length === text.length;
      check.provider.destroy();
      return stored;
    }, 'the seeded text to be stored');
    const synced = [];
    const plain = [];
    for (let i = 0; i < OPENINGS; i++) {
      synced.push(
        await reader.evaluate(
          ([url, n]) => globalThis.zeltoSlateBench.openSynced(url, n),
          [slateUrl(ids[1]), LINES],
        ),
      );
      plain.push(await reader.evaluate((t) => globalThis.zeltoSlateBench.openPlain(t), text));
    }
    console.log(
      `slates: opening ${LINES} lines (${(text.length / 1024).toFixed(0)} KiB) until editable, median of ${OPENINGS}`,
    );
    line(
      'synced slate vs the same text without sync',
      median(synced),
      median(plain),
      'ms',
      '  (target ≤ 2x)',
    );
  } finally {
    await browser.close();
    await service.stop();
    rmSync(webDir, { recursive: true, force: true });
  }
}

// ---- 3. Memory per open slate ----
{
  const idle = async (service) => {
    await new Promise((r) => setTimeout(r, 500));
    return rssKb(service.process.pid);
  };
  const slates = await serviceWithSlates(SLATES_FOR_MEMORY);
  const before = await idle(slates.service);
  const peers = [];
  for (const id of slates.ids) {
    for (let p = 0; p < PEERS; p++) peers.push(await peer(slates.slateUrl(id)));
    // Some text in each, typed by its first peer, with every peer's cursor known.
    const first = peers[peers.length - PEERS];
    for (let k = 0; k < 40; k++) first.text.insert(first.text.length, `edit ${k} `);
    for (const p of peers.slice(-PEERS))
      p.provider.awareness.setLocalStateField('cursor', { anchor: null, head: null });
  }
  const open = await idle(slates.service);
  for (const p of peers) p.provider.destroy();
  await slates.service.stop();

  const echoes = await serviceWithSlates(0);
  const echoBefore = await idle(echoes.service);
  const sockets = [];
  for (let i = 0; i < SLATES_FOR_MEMORY * PEERS; i++) sockets.push(await openEcho(echoes.echoUrl));
  const echoOpen = await idle(echoes.service);
  sockets.forEach((s) => s.close());
  await echoes.service.stop();

  console.log(`slates: service memory, ${SLATES_FOR_MEMORY} open slates with ${PEERS} peers each`);
  line(
    `per open slate (${PEERS} peers)`,
    (open - before) / SLATES_FOR_MEMORY,
    (echoOpen - echoBefore) / SLATES_FOR_MEMORY,
    'kB',
    `  (baseline: ${PEERS} bare echo sockets)`,
  );
}

// ---- 4. CPU for 1,000 small updates/s across 50 slates ----
{
  const perTick = 10; // every 10 ms: 1,000 a second
  const run = async (service, send) => {
    const start = cpuTicks(service.process.pid);
    const begin = Date.now();
    let sentCount = 0;
    await new Promise((resolveRun) => {
      const timer = setInterval(() => {
        for (let i = 0; i < perTick; i++) send(sentCount++);
        if (Date.now() - begin >= CPU_SECONDS * 1000) {
          clearInterval(timer);
          resolveRun();
        }
      }, 10);
    });
    const seconds = (Date.now() - begin) / 1000;
    return {
      cores: (cpuTicks(service.process.pid) - start) / TICKS_PER_SECOND / seconds,
      rate: sentCount / seconds,
    };
  };

  const slates = await serviceWithSlates(CPU_SLATES);
  const pairs = [];
  for (const id of slates.ids)
    pairs.push([await peer(slates.slateUrl(id)), await peer(slates.slateUrl(id, slates.member.token))]);
  const slateRun = await run(slates.service, (n) => {
    const [writer] = pairs[n % pairs.length];
    writer.text.insert(writer.text.length, 'x');
  });
  for (const pair of pairs) for (const p of pair) p.provider.destroy();
  await slates.service.stop();

  const echoes = await serviceWithSlates(0);
  const sockets = [];
  for (let i = 0; i < CPU_SLATES; i++) sockets.push(await openEcho(echoes.echoUrl));
  const frame = Buffer.from(keystrokeFrame()).toString('base64');
  const echoRun = await run(echoes.service, (n) => sockets[n % sockets.length].send(frame));
  sockets.forEach((s) => s.close());
  await echoes.service.stop();

  // A busy machine may not keep either pace up: both are scaled to 1,000 frames a second.
  const per1000 = ({ cores, rate }) => (cores * 100 * 1000) / rate;
  console.log(`slates: service CPU, ${CPU_SLATES} slates (a writer and a reader each), ${CPU_SECONDS} s`);
  line(
    'CPU per 1,000 updates/s',
    per1000(slateRun),
    per1000(echoRun),
    '% of a core',
    `  (sent ${slateRun.rate.toFixed(0)} updates/s; baseline: ${echoRun.rate.toFixed(0)} echo frames/s)`,
  );
}
