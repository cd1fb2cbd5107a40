// Fan-out benchmark of the realtime stream: one sender posts messages to a channel of 200
// connected members; every member's socket records when "message.created" arrives. Printed: the
// p50/p99 delay from send to receipt over all members, and messages/s, next to the same run's
// baseline of a bare WebSocket echo on the same server. Run by `make bench`.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import WebSocket from 'ws';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const MEMBERS = Number(process.env.ZELTO_BENCH_MEMBERS ?? 200);
const MESSAGES = Number(process.env.ZELTO_BENCH_MESSAGES ?? 100);
const ECHOES = MESSAGES * 5;

const { module: svc } = await runnerImport(resolve(root, 'tests/support/service.ts'));
const { module: ws } = await runnerImport(resolve(root, 'tests/support/workspace.ts'));

const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const open = (url) =>
  new Promise((resolveOpen, reject) => {
    const socket = new WebSocket(url);
    socket.once('open', () => resolveOpen(socket));
    socket.once('error', reject);
  });

const service = await svc.startService({ dev: true });
try {
  const emails = Array.from({ length: MEMBERS }, (_, i) => `member${i}@bench.example`);
  const { orgId, people } = await ws.createWorkspace(service.baseUrl, emails, 'bench');
  const [sender] = people;
  const channel = await sender.call('POST', `/organizations/${orgId}/channels`, {
    name: 'everyone',
    type: 'public',
  });
  const wsBase = service.baseUrl.replace('http', 'ws');

  // Every member connected; each records the receipt time of each message.
  const sentAt = new Map();
  const delays = [];
  let received = 0;
  let allReceived;
  const done = new Promise((r) => (allReceived = r));
  const sockets = await Promise.all(
    people.map(async (p) => {
      const s = await open(`${wsBase}/api/v1/organizations/${orgId}/chat/ws?token=${p.token}`);
      s.on('message', (data) => {
        const now = performance.now();
        const event = JSON.parse(data.toString());
        if (event.type !== 'message.created' || event.channel_id !== channel.id) return;
        delays.push(now - sentAt.get(event.data.client_msg_id));
        if (++received === MEMBERS * MESSAGES) allReceived();
      });
      return s;
    }),
  );

  // Connecting 200 people announces each to everyone: let that settle first. Frames reach a
  // socket in order, so once a typing notice has arrived everywhere the announcements have too.
  const settled = Promise.all(
    sockets.slice(1).map(
      (s) =>
        new Promise((r) =>
          s.on('message', (data) => {
            if (JSON.parse(data.toString()).type === 'typing') r();
          }),
        ),
    ),
  );
  // A socket is registered with the hub a moment after its handshake, so one notice can miss a late
  // one: repeat it until every member has seen one.
  const typing = () => sockets[0].send(JSON.stringify({ type: 'typing', channel_id: channel.id }));
  typing();
  const repeat = setInterval(typing, 250);
  await settled;
  clearInterval(repeat);

  const start = performance.now();
  for (let i = 0; i < MESSAGES; i++) {
    const id = `bench-${i}`;
    sentAt.set(id, performance.now());
    await sender.call('POST', `/organizations/${orgId}/channels/${channel.id}/messages`, {
      body: `message ${i}`,
      client_msg_id: id,
    });
  }
  await done;
  const fanoutSeconds = (performance.now() - start) / 1000;

  // Baseline: a bare echo over one socket of the same server, one frame at a time.
  const echo = await open(`${wsBase}/api/v1/dev/echo`);
  const rtts = [];
  for (let i = 0; i < ECHOES; i++) {
    const t = performance.now();
    await new Promise((r) => {
      echo.once('message', r);
      echo.send(JSON.stringify({ type: 'echo', i }));
    });
    rtts.push(performance.now() - t);
  }
  const echoSeconds = rtts.reduce((a, b) => a + b, 0) / 1000;
  echo.close();
  sockets.forEach((s) => s.close());

  const p50 = quantile(delays, 0.5);
  const p99 = quantile(delays, 0.99);
  const e50 = quantile(rtts, 0.5);
  const e99 = quantile(rtts, 0.99);
  const rate = MESSAGES / fanoutSeconds;
  const echoRate = ECHOES / echoSeconds;
  console.log(
    `realtime fan-out: ${MESSAGES} messages to ${MEMBERS} connected members (send → receipt at every member)`,
  );
  console.log(
    `  fan-out  p50 ${p50.toFixed(2).padStart(8)} ms   p99 ${p99.toFixed(2).padStart(8)} ms   ${rate.toFixed(1).padStart(8)} messages/s (${(rate * MEMBERS).toFixed(0)} deliveries/s)`,
  );
  console.log(
    `  echo     p50 ${e50.toFixed(2).padStart(8)} ms   p99 ${e99.toFixed(2).padStart(8)} ms   ${echoRate.toFixed(1).padStart(8)} frames/s (baseline)`,
  );
  console.log(
    `  ratio    p50 ${(p50 / e50).toFixed(1)}x   p99 ${(p99 / e99).toFixed(1)}x   throughput ${(echoRate / rate).toFixed(1)}x slower than a bare echo`,
  );
} finally {
  await service.stop();
}
