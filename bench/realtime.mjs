// Fan-out benchmark of the realtime stream: one sender posts messages to a channel of 200
// connected members; every member's socket records when "message.created" arrives. The same
// run's baseline is a bare broadcast of the same bytes to the same 200 sockets (a --dev route that
// sends a posted frame to every socket of the organisation, without storing or rendering
// anything). Printed: the p50/p99 delay from send to receipt over all members for both, and the
// ratio. Run by `make bench`.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import WebSocket from 'ws';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const MEMBERS = Number(process.env.ZELTO_BENCH_MEMBERS ?? 200);
const MESSAGES = Number(process.env.ZELTO_BENCH_MESSAGES ?? 100);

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

  // Every member connected; each records when the message being sent arrives.
  let pending = null;
  let lastFrame = '';
  const sockets = await Promise.all(
    people.map(async (p) => {
      const s = await open(`${wsBase}/api/v1/organizations/${orgId}/chat/ws?token=${p.token}`);
      s.on('message', (data) => {
        const now = performance.now();
        const text = data.toString();
        const event = JSON.parse(text);
        if (event.type !== 'message.created' || !pending) return;
        if (event.data.client_msg_id !== `bench-${pending.id.padStart(4, '0')}`) return;
        lastFrame = text;
        pending.out.push(now - pending.at);
        if (--pending.left === 0) pending.done();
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

  // Sends one message after another and waits for every member to have received it: the delay
  // from the call to each receipt, over all members.
  const deliverAll = async (send, count) => {
    const out = [];
    for (let i = 0; i < count; i++) {
      const id = `${i}`;
      const arrived = new Promise(
        (r) => (pending = { id, left: MEMBERS, done: r, at: performance.now(), out }),
      );
      await send(id);
      await arrived;
    }
    return out;
  };

  let sample = '';
  const fanout = await deliverAll(async (id) => {
    await sender.call('POST', `/organizations/${orgId}/channels/${channel.id}/messages`, {
      body: `message ${id}`,
      client_msg_id: `bench-${id.padStart(4, '0')}`,
    });
  }, MESSAGES);
  sample = lastFrame;

  // The baseline: the same frame's bytes (its client_msg_id changed to tell the sends apart, at the
  // same length) broadcast to the same sockets.
  const baseline = await deliverAll(async (id) => {
    const frame = sample.replace(
      /"client_msg_id":"bench-\d{4}"/,
      `"client_msg_id":"bench-${id.padStart(4, '0')}"`,
    );
    const res = await fetch(`${service.baseUrl}/api/v1/dev/broadcast/${orgId}`, {
      method: 'POST',
      headers: { authorization: `Bearer ${sender.token}`, 'content-type': 'application/json' },
      body: frame,
    });
    if (res.status !== 204) throw new Error(`broadcast answered ${res.status}`);
  }, MESSAGES);
  sockets.forEach((s) => s.close());

  const [f50, f99, b50, b99] = [
    quantile(fanout, 0.5),
    quantile(fanout, 0.99),
    quantile(baseline, 0.5),
    quantile(baseline, 0.99),
  ];
  console.log(
    `realtime fan-out: ${MESSAGES} messages to ${MEMBERS} connected members (send → receipt at every member)`,
  );
  console.log(
    `  message.created   p50 ${f50.toFixed(2).padStart(8)} ms   p99 ${f99.toFixed(2).padStart(8)} ms`,
  );
  console.log(
    `  bare broadcast    p50 ${b50.toFixed(2).padStart(8)} ms   p99 ${b99.toFixed(2).padStart(8)} ms   (baseline: same bytes, same sockets)`,
  );
  console.log(`  ratio             p50 ${(f50 / b50).toFixed(2)}×   p99 ${(f99 / b99).toFixed(2)}×`);
} finally {
  await service.stop();
}
