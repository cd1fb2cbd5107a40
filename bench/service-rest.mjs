// REST throughput of the local service: 10 000 messages sent over 8 keep-alive connections, then
// paged through, each next to a same-run baseline of a trivial GET on the same server, so the
// figures are ratios (storage and JSON cost over bare HTTP).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { CONNECTIONS, fmt, measure, restClient } from './support/rest.mjs';

const ROOT = resolve(import.meta.dirname, '..');
const BIN = process.env.ZELTO_SERVICE_BIN ?? join(ROOT, 'build/bin/zelto-service');
const MESSAGES = Number(process.env.BENCH_MESSAGES ?? 10_000);
const PAGE = 100;

const dataDir = mkdtempSync(join(tmpdir(), 'zelto-bench-'));
const child = spawn(BIN, ['--listen', '127.0.0.1:0', '--data', dataDir, '--dev'], {
  stdio: ['ignore', 'pipe', 'pipe'],
});
const port = await new Promise((ok, fail) => {
  let out = '';
  const onData = (d) => {
    out += d;
    const m = out.match(/listening on http:\/\/127\.0\.0\.1:(\d+)/);
    if (m) ok(Number(m[1]));
  };
  child.stdout.on('data', onData);
  child.stderr.on('data', onData);
  child.once('exit', (code) => fail(new Error(`service exited (${code}):\n${out}`)));
});

let token = '';
const { request, close } = restClient(port, () => token);

const ratio = (r, base) =>
  `throughput ${(r.rps / base.rps).toFixed(2)}× baseline, p50 ${(r.p50 / base.p50).toFixed(1)}×, p99 ${(r.p99 / base.p99).toFixed(1)}×`;

try {
  const email = 'bench@example.com';
  await request('POST', '/auth/otp/send-register', { email });
  const [{ otp }] = await request('GET', `/dev/mailbox?email=${email}`);
  ({ access_token: token } = await request('POST', '/auth/otp/verify-register', { email, otp }));
  const org = await request('POST', '/organizations', { name: 'Bench', slug: 'bench' });
  const channel = await request('POST', `/organizations/${org.id}/channels`, {
    name: 'load',
    type: 'public',
  });
  const base = `/organizations/${org.id}/channels/${channel.id}/messages`;

  // Warm-up, then the baseline: a trivial GET answered by the same server over the same connections.
  await measure(500, () => request('GET', '/health'));
  const baseline = await measure(MESSAGES, () => request('GET', '/health'));

  const send = await measure(MESSAGES, (i) =>
    request('POST', base, {
      body: `message ${i} with a little text`,
      parent_message_id: null,
      client_msg_id: `c-${i}`,
    }),
  );

  // Each connection pages through the whole channel on its own, newest first, 100 at a time.
  let seen = 0;
  let pages = 0;
  const latencies = [];
  const started = performance.now();
  await Promise.all(
    Array.from({ length: CONNECTIONS }, async () => {
      let cursor = '';
      for (;;) {
        const t = performance.now();
        const items = await request('GET', `${base}?limit=${PAGE}${cursor}`);
        latencies.push(performance.now() - t);
        pages++;
        seen += items.length;
        if (items.length < PAGE) break;
        const last = items.at(-1);
        cursor = `&before=${encodeURIComponent(last.created_at)}&before_id=${last.id}`;
      }
    }),
  );
  latencies.sort((a, b) => a - b);
  const page = {
    rps: pages / ((performance.now() - started) / 1000),
    p50: latencies[Math.floor(latencies.length * 0.5)],
    p99: latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * 0.99))],
  };
  if (seen !== CONNECTIONS * MESSAGES)
    throw new Error(`paging saw ${seen} messages, expected ${CONNECTIONS * MESSAGES}`);

  console.log(`service REST, ${MESSAGES} messages over ${CONNECTIONS} keep-alive connections`);
  console.log(`  baseline GET /health      ${fmt(baseline)}`);
  console.log(`  send message              ${fmt(send)}   (${ratio(send, baseline)})`);
  console.log(`  page ${PAGE} messages        ${fmt(page)}   (${ratio(page, baseline)})`);
  console.log(`  messages read per second while paging: ${((page.rps * seen) / pages).toFixed(0)}`);
  // The figures the storage is held to, as throughput ratios.
  console.log(`sqlite send vs bare GET: ${(send.rps / baseline.rps).toFixed(2)}x`);
  console.log(`sqlite page-of-${PAGE} vs bare GET: ${(page.rps / baseline.rps).toFixed(2)}x`);
} finally {
  close();
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  await exited;
  rmSync(dataDir, { recursive: true, force: true });
}
