// What Web Push delivery costs the send-message path: direct messages to a recipient with push
// subscriptions (two devices, push endpoints on the loopback address) against direct messages to
// a recipient without any, sent alternately in rounds by the same sender over the same keep-alive
// connections. Printed as ratios of the two: throughput and latency, and the CPU time the
// service's request thread spends per message (which the shared machine's load does not skew).
// The encryption and the posts run on the delivery thread, so the ratios should stay near 1 (the
// aim: under 10% added cost).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createECDH, randomBytes } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { runnerImport } from 'vite';
import { fmt, measure, restClient } from './support/rest.mjs';

const root = resolve(import.meta.dirname, '..');
const PER_ROUND = Number(process.env.BENCH_MESSAGES ?? 500);
const ROUNDS = 8;
const SUBSCRIPTIONS = 2;
const WARM_UP = 200;

const { module: svc } = await runnerImport(resolve(root, 'tests/support/service.ts'));
const { module: ws } = await runnerImport(resolve(root, 'tests/support/workspace.ts'));

// The push service stand-in runs in a process of its own so that its work is not the client's.
const endpointSource = `
  import http from 'node:http';
  let received = 0;
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => { received++; res.writeHead(201).end(); });
  });
  server.listen(0, '127.0.0.1', () => console.log(server.address().port));
  process.on('message', () => process.send(received));
`;
const endpoint = spawn(process.execPath, ['--input-type=module', '-e', endpointSource], {
  stdio: ['ignore', 'pipe', 'inherit', 'ipc'],
});
const [portLine] = await once(endpoint.stdout, 'data');
const pushPort = Number(portLine.toString().trim());
const deliveredSoFar = async () => {
  endpoint.send('count');
  const [count] = await once(endpoint, 'message');
  return count;
};

/** CPU time (clock ticks) of the service's threads: the request thread and the delivery thread. */
function threadTicks(pid) {
  const ticks = { request: 0, delivery: 0 };
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const used = Number(fields[11]) + Number(fields[12]); // utime + stime
      if (tid === String(pid)) ticks.request += used;
      else if (readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim() === 'zelto-push')
        ticks.delivery += used;
    } catch {
      // The thread ended while we looked.
    }
  }
  return ticks;
}

const service = await svc.startService({ dev: true, pushAllowLoopback: true });
let client;
try {
  const { orgId, people } = await ws.createWorkspace(
    service.baseUrl,
    ['sender@bench.example', 'plain@bench.example', 'subscribed@bench.example'],
    'bench',
  );
  const [sender, plain, subscribed] = people;
  for (let i = 0; i < SUBSCRIPTIONS; i++) {
    const key = createECDH('prime256v1');
    key.generateKeys();
    await subscribed.call('POST', '/users/me/push-subscriptions', {
      endpoint: `http://127.0.0.1:${pushPort}/device/${i}`,
      keys: { p256dh: key.getPublicKey('base64url'), auth: randomBytes(16).toString('base64url') },
    });
  }
  const dmWith = (person) => sender.call('POST', `/organizations/${orgId}/dms`, { member_ids: [person.id] });
  const targets = { without: await dmWith(plain), with: await dmWith(subscribed) };

  client = restClient(service.port, () => sender.token);
  let sent = 0;
  const round = async (channel, count) => {
    const before = threadTicks(service.process.pid);
    const result = await measure(count, () =>
      client.request('POST', `/organizations/${orgId}/channels/${channel.id}/messages`, {
        body: `message ${sent++} with a little text`,
        parent_message_id: null,
        client_msg_id: null,
      }),
    );
    const after = threadTicks(service.process.pid);
    return { ...result, requestTicks: after.request - before.request };
  };

  // Warm-up of both paths (the first push starts the delivery thread and reads the key).
  await round(targets.without, WARM_UP);
  await round(targets.with, WARM_UP);
  const results = { without: [], with: [] };
  for (let r = 0; r < ROUNDS; r++) {
    for (const side of r % 2 ? ['with', 'without'] : ['without', 'with'])
      results[side].push(await round(targets[side], PER_ROUND));
  }
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const combine = (runs) => ({
    rps: runs.length / runs.reduce((sum, run) => sum + 1 / run.rps, 0),
    p50: median(runs.map((run) => run.p50)),
    p99: Math.max(...runs.map((run) => run.p99)),
    ticks: runs.reduce((sum, run) => sum + run.requestTicks, 0),
  });
  const without = combine(results.without);
  const withPush = combine(results.with);

  // Deliveries run on after the answers: wait until all arrived or none did for 5 s.
  const expected = (ROUNDS * PER_ROUND + WARM_UP) * SUBSCRIPTIONS;
  let delivered = await deliveredSoFar();
  for (let quiet = 0; delivered < expected && quiet < 5;) {
    await new Promise((r) => setTimeout(r, 1000));
    const now = await deliveredSoFar();
    quiet = now === delivered ? quiet + 1 : 0;
    delivered = now;
  }
  const deliveryTicks = threadTicks(service.process.pid).delivery;
  const failures = service.log().match(/^push delivery to .*$/gm) ?? [];

  const messages = ROUNDS * PER_ROUND;
  const msPerTick = 10; // USER_HZ is 100 on Linux
  const cpu = (ticks, count) => `${((ticks * msPerTick * 1000) / count).toFixed(0)} µs`;
  console.log(
    `service push delivery, ${messages} direct messages a side, ${SUBSCRIPTIONS} push subscriptions`,
  );
  console.log(`  to a recipient without subscriptions   ${fmt(without)}`);
  console.log(`  to a recipient with subscriptions      ${fmt(withPush)}`);
  console.log(
    `  with ÷ without: throughput ${(withPush.rps / without.rps).toFixed(2)}×, p50 ${(withPush.p50 / without.p50).toFixed(2)}×, ` +
      `p99 ${(withPush.p99 / without.p99).toFixed(2)}×; request thread CPU per message ` +
      `${(withPush.ticks / Math.max(1, without.ticks)).toFixed(2)}× (${cpu(without.ticks, messages)} → ${cpu(withPush.ticks, messages)})`,
  );
  console.log(
    `  delivery thread CPU per push message: ${cpu(deliveryTicks, Math.max(1, delivered))}; ` +
      `delivered ${delivered} of ${expected}` +
      (/push queue full/.test(service.log()) ? ' (the queue was full at times and dropped some)' : '') +
      (failures.length ? `; ${failures.length} failed, e.g. "${failures[0]}"` : ''),
  );
} finally {
  client?.close();
  await service.stop();
  endpoint.kill();
}
