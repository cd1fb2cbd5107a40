// Load helpers shared by the REST benchmarks: JSON calls over a keep-alive agent, and a runner that
// keeps a number of connections busy and reports throughput and latency percentiles.
import http from 'node:http';

export const CONNECTIONS = 8;

/** A JSON caller of the service's REST interface on `port`; `token` (if any) is read at each call. */
export function restClient(port, getToken = () => '') {
  const agent = new http.Agent({ keepAlive: true, maxSockets: CONNECTIONS });
  const request = (method, path, body) => {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    const token = getToken();
    return new Promise((ok, fail) => {
      const req = http.request(
        {
          host: '127.0.0.1',
          port,
          method,
          path: `/api/v1${path}`,
          agent,
          headers: {
            ...(token ? { authorization: `Bearer ${token}` } : {}),
            ...(payload
              ? { 'content-type': 'application/json', 'content-length': Buffer.byteLength(payload) }
              : {}),
          },
        },
        (res) => {
          const chunks = [];
          res.on('data', (c) => chunks.push(c));
          res.on('end', () => {
            const text = Buffer.concat(chunks).toString();
            if (res.statusCode >= 300) fail(new Error(`${method} ${path}: ${res.statusCode} ${text}`));
            else ok(text ? JSON.parse(text) : null);
          });
        },
      );
      req.on('error', fail);
      req.end(payload);
    });
  };
  return { request, close: () => agent.destroy() };
}

/** Runs `total` calls of `make(i)` on CONNECTIONS workers; answers throughput and latencies. */
export async function measure(total, make) {
  const latencies = [];
  let next = 0;
  const started = performance.now();
  await Promise.all(
    Array.from({ length: CONNECTIONS }, async () => {
      while (next < total) {
        const i = next++;
        const t = performance.now();
        await make(i);
        latencies.push(performance.now() - t);
      }
    }),
  );
  const seconds = (performance.now() - started) / 1000;
  latencies.sort((a, b) => a - b);
  const pct = (p) => latencies[Math.min(latencies.length - 1, Math.floor((p / 100) * latencies.length))];
  return { rps: total / seconds, p50: pct(50), p99: pct(99) };
}

export const fmt = (r) =>
  `${r.rps.toFixed(0).padStart(6)} req/s   p50 ${r.p50.toFixed(2)} ms   p99 ${r.p99.toFixed(2)} ms`;
