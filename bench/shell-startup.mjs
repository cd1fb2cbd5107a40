// The desktop shell against Debian's Chromium in app mode, measured in the same run on the same
// built interface and the same local service:
//   - cold start: from starting the process to the interface's first contentful paint;
//   - idle memory of the whole process tree with the demo workspace open: PSS (shared pages
//     counted once) and RSS.
// Both run under a private Xvfb display with fresh profiles; the figures are medians of a few runs.
/* global window, document */ // used inside page.evaluate callbacks
import { spawn } from 'node:child_process';
import {
  createReadStream,
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
} from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium } from 'playwright-core';

const ROOT = resolve(import.meta.dirname, '..');
const SHELL_BIN = process.env.ZELTO_SHELL_BIN ?? join(ROOT, 'build/bin/zelto-chat');
const SERVICE_BIN = process.env.ZELTO_SERVICE_BIN ?? join(ROOT, 'build/bin/zelto-service');
const CHROMIUM = process.env.ZELTO_CHROMIUM ?? '/usr/bin/chromium';
const DIST = join(ROOT, 'dist');
const SERVICE_PORT = 8787; // the address the interface was built for
const RUNS = Number(process.env.ZELTO_BENCH_RUNS ?? 3);
const IDLE_MS = 5000;
const DEMO_EMAIL = 'ava@example.com';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const cleanups = [];

async function until(what, probe, ms = 60_000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function freePort() {
  return new Promise((ok, fail) => {
    const s = createNetServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

function portFree(port) {
  return new Promise((ok) => {
    const s = createNetServer();
    s.once('error', () => ok(false));
    s.listen(port, '127.0.0.1', () => s.close(() => ok(true)));
  });
}

function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((ok) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
    child.once('exit', () => {
      clearTimeout(timer);
      ok();
    });
    child.kill('SIGTERM');
  });
}

async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  cleanups.push(() => stop(xvfb));
  const display = await new Promise((ok, fail) => {
    let out = '';
    xvfb.stdio[3].on('data', (c) => {
      out += c;
      if (out.includes('\n')) ok(out.trim());
    });
    xvfb.once('exit', (code) => fail(new Error(`Xvfb exited (${code})`)));
  });
  return `:${display}`;
}

async function startService() {
  if (!existsSync(SERVICE_BIN) || !(await portFree(SERVICE_PORT))) return null;
  const data = mkdtempSync(join(tmpdir(), 'zelto-bench-svc-'));
  const child = spawn(
    SERVICE_BIN,
    ['--listen', `127.0.0.1:${SERVICE_PORT}`, '--data', data, '--dev', '--seed', 'demo'],
    { stdio: 'ignore' },
  );
  cleanups.push(async () => {
    await stop(child);
    rmSync(data, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  const base = `http://127.0.0.1:${SERVICE_PORT}`;
  await until('the local service', async () => {
    try {
      await fetch(`${base}/api/v1/dev/mailbox?email=x`);
      return true;
    } catch {
      return undefined;
    }
  });
  return base;
}

async function signIn(base, email) {
  const api = `${base}/api/v1`;
  const post = (path, body) =>
    fetch(`${api}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
  const sent = await post('/auth/otp/send-login', { email });
  if (!sent.ok) throw new Error(`send-login: ${sent.status}`);
  const mailbox = await (await fetch(`${api}/dev/mailbox?email=${encodeURIComponent(email)}`)).json();
  const otp = mailbox.find((m) => m.purpose === 'login')?.otp;
  const verified = await post('/auth/otp/verify-login', { email, otp });
  if (!verified.ok) throw new Error(`verify-login: ${verified.status}`);
  return verified.json();
}

// The built interface over plain HTTP, every unknown path answered with index.html.
async function serveDist() {
  const types = {
    '.html': 'text/html',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.svg': 'image/svg+xml',
  };
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(
      /^(\.\.[/\\])+/,
      '',
    );
    let file = join(DIST, path);
    if (!file.startsWith(DIST) || !existsSync(file) || statSync(file).isDirectory())
      file = join(DIST, 'index.html');
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  cleanups.push(() => new Promise((ok) => server.close(ok)));
  return `http://127.0.0.1:${server.address().port}/`;
}

function descendants(pid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // The process ended while we looked.
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

function treeMemory(pid) {
  let pss = 0;
  let rss = 0;
  for (const p of descendants(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      pss += Number(rollup.match(/^Pss:\s+(\d+)/m)?.[1] ?? 0);
      rss += Number(rollup.match(/^Rss:\s+(\d+)/m)?.[1] ?? 0);
    } catch {
      // As above.
    }
  }
  return { pss: pss / 1024, rss: rss / 1024 }; // MiB
}

async function firstPaint(page) {
  return until('the first contentful paint', () =>
    page.evaluate(() => {
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      return paint ? performance.timeOrigin + paint.startTime : undefined;
    }),
  );
}

const workspaceOpen = (page) =>
  until(
    'the demo workspace',
    () => page.evaluate(() => (/#\s*general|general/i.test(document.body.innerText) ? true : undefined)),
    30_000,
  )
    .then(() => true)
    .catch(() => false);

/** Launches one client, measures its cold start and (with tokens) its idle memory. */
async function measure(kind, display, target, tokens) {
  const profile = mkdtempSync(join(tmpdir(), `zelto-bench-${kind}-`));
  const port = await freePort();
  const env = { PATH: process.env.PATH, HOME: profile, DISPLAY: display, LANG: 'C.UTF-8' };
  let args;
  let bin;
  if (kind === 'shell') {
    bin = SHELL_BIN;
    args = [];
    Object.assign(env, {
      XDG_DATA_HOME: join(profile, 'data'),
      XDG_CACHE_HOME: join(profile, 'cache'),
      XDG_CONFIG_HOME: join(profile, 'config'),
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    });
  } else {
    bin = CHROMIUM;
    args = [
      `--app=${target}`,
      `--user-data-dir=${profile}`,
      `--remote-debugging-port=${port}`,
      '--no-sandbox',
      '--no-first-run',
      '--no-default-browser-check',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--window-size=1280,832',
    ];
  }
  const started = Date.now();
  // Its own process group, so that the helper processes it starts can be ended with it.
  const child = spawn(bin, args, { env, stdio: 'ignore', detached: true });
  try {
    await until('the debugging port', async () => {
      if (child.exitCode !== null) throw new Error(`${kind} exited (${child.exitCode})`);
      try {
        return (await fetch(`http://127.0.0.1:${port}/json/version`)).ok ? true : undefined;
      } catch {
        return undefined;
      }
    });
    const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true });
    const page = await until('the page', () =>
      browser
        .contexts()
        .flatMap((c) => c.pages())
        .find((p) => p.url().startsWith(kind === 'shell' ? 'zelto://' : target)),
    );
    const coldStartMs = (await firstPaint(page)) - started;

    let memory = null;
    let workspace = false;
    if (tokens) {
      if (kind === 'shell') {
        await page.evaluate(async (t) => {
          await window.__ZELTO__.invoke('plugin:credentials|set', {
            key: 'access_token',
            value: t.access_token,
          });
          await window.__ZELTO__.invoke('plugin:credentials|set', {
            key: 'refresh_token',
            value: t.refresh_token,
          });
        }, tokens);
      } else {
        await page.evaluate((t) => {
          localStorage.setItem('access_token', t.access_token);
          localStorage.setItem('refresh_token', t.refresh_token);
        }, tokens);
      }
      await page.reload();
      workspace = await workspaceOpen(page);
      await sleep(IDLE_MS);
      memory = treeMemory(child.pid);
    }
    await browser.close().catch(() => {});
    return { coldStartMs, memory, workspace };
  } finally {
    await stop(child);
    // Helper processes of the browser may outlive it for a moment: end the whole group first.
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // the group is gone already
    }
    rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

async function main() {
  if (!existsSync(SHELL_BIN) || !existsSync('/usr/bin/Xvfb') || !existsSync(join(DIST, 'index.html'))) {
    console.log('shell-startup: needs build/bin/zelto-chat, dist/ and Xvfb; skipped');
    return;
  }
  const display = await startXvfb();
  const base = await startService();
  const tokens = base ? await signIn(base, DEMO_EMAIL) : null;
  if (!tokens) console.log(`note: port ${SERVICE_PORT} is busy or no service built; memory is not measured`);
  const site = await serveDist();

  const results = { shell: [], chromium: [] };
  for (let i = 0; i < RUNS; i++) {
    for (const kind of ['shell', 'chromium']) {
      // Memory once (last run): it needs the workspace and an idle pause.
      results[kind].push(await measure(kind, display, site, i === RUNS - 1 ? tokens : null));
    }
  }

  const shellStart = median(results.shell.map((r) => r.coldStartMs));
  const chromeStart = median(results.chromium.map((r) => r.coldStartMs));
  console.log(`cold start to first paint (median of ${RUNS}):`);
  console.log(`  desktop shell    ${shellStart.toFixed(0)} ms`);
  console.log(`  chromium --app   ${chromeStart.toFixed(0)} ms`);
  console.log(`  ratio shell/chromium: ${(shellStart / chromeStart).toFixed(2)}x`);
  const shellMem = results.shell.at(-1);
  const chromeMem = results.chromium.at(-1);
  if (shellMem.memory && chromeMem.memory) {
    const ws = (r) => (r.workspace ? 'demo workspace open' : 'workspace did not open');
    console.log(`idle memory of the process tree after ${IDLE_MS / 1000} s:`);
    console.log(
      `  desktop shell    PSS ${shellMem.memory.pss.toFixed(0)} MiB, RSS ${shellMem.memory.rss.toFixed(0)} MiB (${ws(shellMem)})`,
    );
    console.log(
      `  chromium --app   PSS ${chromeMem.memory.pss.toFixed(0)} MiB, RSS ${chromeMem.memory.rss.toFixed(0)} MiB (${ws(chromeMem)})`,
    );
    console.log(
      `  ratio shell/chromium: PSS ${(shellMem.memory.pss / chromeMem.memory.pss).toFixed(2)}x, RSS ${(shellMem.memory.rss / chromeMem.memory.rss).toFixed(2)}x`,
    );
  }
}

try {
  await main();
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
}
