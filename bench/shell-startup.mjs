// The desktop shell against Debian's Chromium in app mode, measured in the same run on the same
// built interface and the same local service, both under one private display, session bus and
// keyring (the shell keeps its tokens there, as on a desktop):
//   - cold start of the sign-in screen (nothing stored) and of the signed-in workspace (tokens
//     stored, caches empty): first contentful paint, and the paint of the screen itself (the last
//     largest-contentful-paint candidate once the screen is there), with the breakdown from the
//     process start: the shell's own marks (program running, web-engine profile, window, tokens
//     read, first request) and, on both sides, the page's navigation start and first response;
//   - idle memory of the whole process tree (PSS: shared pages counted once; RSS) after opening a
//     channel of 300 messages and waiting, and its growth over 1,000 realtime events (messages
//     another member sends to the open channel), both with the debugging connection closed.
// Cold starts are medians of ZELTO_BENCH_RUNS runs (3); memory is measured once per client.
/* global window, document, location */ // used inside page.evaluate callbacks
import { spawn } from 'node:child_process';
import {
  cpSync,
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
import { runnerImport } from 'vite';

const ROOT = resolve(import.meta.dirname, '..');
const SHELL_BIN = process.env.ZELTO_SHELL_BIN ?? join(ROOT, 'build/bin/zelto-chat');
const SERVICE_BIN = process.env.ZELTO_SERVICE_BIN ?? join(ROOT, 'build/bin/zelto-service');
const CHROMIUM = process.env.ZELTO_CHROMIUM ?? '/usr/bin/chromium';
// The interface Chromium loads: the one compiled into the shell under test.
const DIST = resolve(process.env.ZELTO_BENCH_DIST ?? join(ROOT, 'dist'));
const SERVICE_PORT = 8787; // the address the interface was built for
const RUNS = Number(process.env.ZELTO_BENCH_RUNS ?? 3);
const IDLE_MS = Number(process.env.ZELTO_BENCH_IDLE_MS ?? 30_000);
const LOCAL_STORAGE_COMMIT_MS = 10_000;
const HISTORY = 300;
const EVENTS = Number(process.env.ZELTO_BENCH_EVENTS ?? 1000);

// The baseline's process set, pinned to the shell's (shell/src/engineFlags.cpp): one renderer, no
// second one kept warm for the next navigation, no page kept for going back, no built-in extension
// pages. Without this Chromium holds one renderer in some runs and two in others, and the memory
// ratio moves by a hundred MiB between runs for that alone.
const BASELINE_PROCESS_SET = [
  '--renderer-process-limit=1',
  '--disable-features=BackForwardCache,SpareRendererForSitePerProcess',
  '--disable-extensions',
  '--disable-component-extensions-with-background-pages',
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const cleanups = [];

const { module: shellSupport } = await runnerImport(join(ROOT, 'tests/support/shell.ts'));
const { module: wait } = await runnerImport(join(ROOT, 'tests/support/wait.ts'));
const { module: people } = await runnerImport(join(ROOT, 'tests/support/workspace.ts'));
const { module: service } = await runnerImport(join(ROOT, 'tests/support/service.ts'));
const { freePort, stop, debuggingPortOpen } = shellSupport;
const until = (what, probe, ms = 90_000) => wait.until(what, probe, ms);

function portFree(port) {
  return new Promise((ok) => {
    const s = createNetServer();
    s.once('error', () => ok(false));
    s.listen(port, '127.0.0.1', () => s.close(() => ok(true)));
  });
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

/** Ava (the client's user), Ben (who sends the live traffic) and, for each client, a channel of
 *  300 messages of its own. */
async function prepareWorkspace(base, kinds) {
  const tokens = await service.signInWithMailbox(base, 'ava@example.com');
  const ava = { call: people.restClient(base, tokens.access_token) };
  const ben = await people.signIn(base, 'ben@example.com');
  const [org] = await ava.call('GET', '/organizations');
  const channels = `/organizations/${org.id}/channels`;
  const history = {};
  for (const kind of kinds) {
    const name = `history-${kind}`;
    const channel = await ava.call('POST', channels, { name, type: 'public' });
    // Ben may be in every public channel already; otherwise the channel's creator adds him.
    await ava.call('POST', `${channels}/${channel.id}/members`, { user_id: ben.id }).catch(() => {});
    for (let i = 1; i <= HISTORY; i++) {
      await (i % 2 ? ava : ben).call('POST', `${channels}/${channel.id}/messages`, {
        body: `History ${i}: a message of about the length people write, with **some** formatting.`,
      });
    }
    const sendLive = (i) =>
      ben.call('POST', `${channels}/${channel.id}/messages`, {
        body: `Live ${i}: a message sent while idle.`,
      });
    // The open channel marks its newest message read as it shows it: nothing unread once the last
    // one sent has been shown.
    const allRead = async () => (await ava.call('GET', `${channels}/${channel.id}`)).unread_count === 0;
    history[kind] = { name, channelId: channel.id, sendLive, allRead };
  }
  return { tokens, history };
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

/** The kind of a browser-engine process: its `--type=` switch, or "main" for the one without. */
function processKind(pid) {
  try {
    const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
    const type = argv.find((arg) => arg.startsWith('--type='))?.slice('--type='.length);
    if (!type) return 'main';
    const service = argv
      .find((arg) => arg.startsWith('--utility-sub-type='))
      ?.split('.')
      .at(-2);
    return type === 'utility' && service ? `utility ${service}` : type;
  } catch {
    return 'gone';
  }
}

/** PSS and RSS of the process tree in MiB, with the PSS of each kind of process. */
function treeMemory(pid) {
  let pss = 0;
  let rss = 0;
  const byKind = {};
  for (const p of descendants(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const own = Number(rollup.match(/^Pss:\s+(\d+)/m)?.[1] ?? 0);
      pss += own;
      rss += Number(rollup.match(/^Rss:\s+(\d+)/m)?.[1] ?? 0);
      const kind = processKind(p);
      byKind[kind] = (byKind[kind] ?? 0) + own / 1024;
    } catch {
      // As above.
    }
  }
  return { pss: pss / 1024, rss: rss / 1024, byKind }; // MiB
}

const SCREENS = {
  'sign-in': () => document.querySelector('input[type="email"]') !== null,
  workspace: () => /general/.test(document.body.innerText) && /engineering/.test(document.body.innerText),
};

/** The page's own timings, in milliseconds since the epoch, once `screen` is on it. */
async function pageTimings(page, screen) {
  await page.waitForFunction(SCREENS[screen], null, { timeout: 90_000, polling: 50 }).catch((error) => {
    throw new Error(`the ${screen} screen did not show at ${page.url()}: ${error.message}`);
  });
  return page.evaluate(async () => {
    // The paint of the screen: the last largest-contentful-paint candidate so far.
    const largest = await new Promise((ok) => {
      const entries = [];
      const observer = new PerformanceObserver((list) => entries.push(...list.getEntries()));
      observer.observe({ type: 'largest-contentful-paint', buffered: true });
      setTimeout(() => {
        observer.disconnect();
        ok(entries.at(-1)?.startTime ?? null);
      }, 500);
    });
    const nav = performance.getEntriesByType('navigation')[0];
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    const at = (ms) => (ms == null ? null : performance.timeOrigin + ms);
    return {
      navigation: performance.timeOrigin,
      response: at(nav?.responseEnd),
      firstPaint: at(paint?.startTime),
      screenPaint: at(largest),
    };
  });
}

/** Starts one client on a profile; answers the process, its page and the shell's start-up marks. */
async function launch(kind, session, target, profile) {
  const port = await freePort();
  const env = { ...session.env };
  let bin;
  let args;
  if (kind === 'shell') {
    bin = SHELL_BIN;
    args = [];
    Object.assign(env, {
      XDG_DATA_HOME: join(profile, 'data'),
      XDG_CACHE_HOME: join(profile, 'cache'),
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      ZELTO_STARTUP_TRACE: '1',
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
      '--password-store=basic',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--window-size=1280,832',
      ...BASELINE_PROCESS_SET,
    ];
  }
  const started = Date.now();
  // Its own process group, so that the helper processes it starts can be ended with it.
  const child = spawn(bin, args, { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  const marks = {};
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
    for (const [, name, at] of stderr.matchAll(/^zelto-startup (\S+) (\d+)$/gm)) marks[name] = Number(at);
  });
  const close = async () => {
    await stop(child);
    try {
      process.kill(-child.pid, 'SIGKILL'); // helpers of the browser may outlive it for a moment
    } catch {
      // the group is gone already
    }
  };
  try {
    await until('the debugging port', async () => {
      if (child.exitCode !== null) throw new Error(`${kind} exited (${child.exitCode})`);
      return (await debuggingPortOpen(port)) ? true : undefined;
    });
    const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true });
    const page = await until('the page', () =>
      browser
        .contexts()
        .flatMap((c) => c.pages())
        .find((p) => p.url().startsWith(kind === 'shell' ? 'zelto://' : target)),
    );
    return {
      child,
      page,
      started,
      marks,
      detach: () => browser.close(),
      close: async () => {
        await browser.close().catch(() => {});
        await close();
      },
    };
  } catch (error) {
    await close();
    throw error;
  }
}

/** One cold start to `screen`; for the workspace, the memory figures as well when asked. */
async function coldStart(kind, session, target, profile, screen, memoryRun) {
  const app = await launch(kind, session, target, profile);
  try {
    const timings = await pageTimings(app.page, screen).catch((error) => {
      throw new Error(`${kind}: ${error.message}`);
    });
    const since = (at) => (at == null ? null : at - app.started);
    const result = {
      process: since(app.marks.process),
      profile: since(app.marks.profile),
      window: since(app.marks.window),
      credentials: since(app.marks.credentials),
      navigation: since(timings.navigation),
      firstRequest: since(app.marks['first-request']),
      response: since(timings.response),
      firstPaint: since(timings.firstPaint),
      screenPaint: since(timings.screenPaint ?? timings.firstPaint),
      trayAfterLoad: since(app.marks.loaded),
    };
    if (memoryRun) result.memory = await memory(app, memoryRun);
    return result;
  } finally {
    await app.close();
  }
}

/**
 * Opens the 300-message channel, idles, then lets 1,000 live messages arrive. The debugging
 * connection is closed first on both sides: while attached, it keeps a copy of every response the
 * page receives in the renderer, which no user's app does.
 */
async function memory(app, { name, channelId, sendLive, allRead }) {
  const { page } = app;
  await page.getByText(name, { exact: true }).first().click();
  await page.waitForFunction((id) => location.pathname.endsWith(id), channelId, { timeout: 30_000 });
  await page.waitForFunction(() => /History 300:/.test(document.body.innerText), null, { timeout: 60_000 });
  await app.detach();
  await sleep(IDLE_MS);
  const idle = treeMemory(app.child.pid);
  idle.processes = processCounts(app.child.pid);
  let next = 1;
  await Promise.all(
    Array.from({ length: 4 }, async () => {
      while (next <= EVENTS) await sendLive(next++);
    }),
  );
  const arrived = await until(
    'the last message read',
    async () => ((await allRead()) ? true : undefined),
    120_000,
  )
    .then(() => true)
    .catch(() => false);
  // Measured as the idle figure was: after the same quiet time, so that both sides have had their
  // chance to collect what the burst left behind (an hour of traffic is not one burst).
  await sleep(IDLE_MS);
  const live = treeMemory(app.child.pid);
  live.processes = processCounts(app.child.pid);
  return { idle, live, arrived };
}

/** A profile that holds the tokens (and nothing cached): Chromium keeps them in localStorage, the
 *  shell in the session's keyring. */
async function signedInProfile(kind, session, site, tokens) {
  const profile = mkdtempSync(join(tmpdir(), `zelto-bench-${kind}-signed-in-`));
  cleanups.push(() => rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }));
  const app = await launch(kind, session, site, profile);
  try {
    await app.page.waitForFunction(SCREENS['sign-in'], null, { timeout: 60_000 });
    if (kind === 'shell') {
      await app.page.evaluate(async (t) => {
        for (const key of ['access_token', 'refresh_token'])
          await window.__ZELTO__.invoke('plugin:credentials|set', { key, value: t[key] });
      }, tokens);
    } else {
      await app.page.evaluate((t) => {
        for (const key of ['access_token', 'refresh_token']) localStorage.setItem(key, t[key]);
      }, tokens);
    }
    // The stored tokens open the workspace.
    await app.page.reload();
    await pageTimings(app.page, 'workspace');
    // Chromium writes the local key-value store to disk some seconds after a change (and the
    // workspace's start may have renewed the tokens): closing sooner leaves the copies signed out.
    if (kind === 'chromium') await sleep(LOCAL_STORAGE_COMMIT_MS);
  } finally {
    await app.close();
  }
  return profile;
}

/** A copy of the signed-in profile without the caches the first start filled. */
function coldCopy(kind, signedIn) {
  const profile = mkdtempSync(join(tmpdir(), `zelto-bench-${kind}-`));
  if (kind === 'chromium') {
    cpSync(signedIn, profile, { recursive: true });
    // Without the caches the first start filled, and without its instance lock and port file.
    for (const name of [
      'Default/Cache',
      'Default/Code Cache',
      'Default/GPUCache',
      'GrShaderCache',
      'SingletonLock',
      'SingletonSocket',
      'SingletonCookie',
      'DevToolsActivePort',
    ])
      rmSync(join(profile, name), { recursive: true, force: true });
  }
  return profile;
}

const fmt = (ms) => (ms == null ? '—' : `${ms.toFixed(0)} ms`);

function printStartup(screen, rows) {
  const column = (kind, key) => {
    const values = rows[kind].map((r) => r[key]).filter((v) => v != null);
    return values.length ? median(values) : null;
  };
  console.log(`cold start to the ${screen} screen (median of ${RUNS}, from the process start):`);
  console.log(`  ${'step'.padEnd(48)}${'shell'.padStart(10)}${'chromium'.padStart(10)}`);
  const lines = [
    ['program running (shell)', 'process'],
    ['web-engine profile ready (shell)', 'profile'],
    ['window shown (shell)', 'window'],
    ['tokens read from the credential store (shell)', 'credentials'],
    ['page navigation starts', 'navigation'],
    ['first request answered (shell)', 'firstRequest'],
    ['page response complete', 'response'],
    ['first paint (first contentful paint)', 'firstPaint'],
    ['screen painted (largest contentful paint)', 'screenPaint'],
    ['page loaded, tray set up (shell)', 'trayAfterLoad'],
  ];
  for (const [label, key] of lines)
    console.log(
      `  ${label.padEnd(48)}${fmt(column('shell', key)).padStart(10)}${fmt(column('chromium', key)).padStart(10)}`,
    );
  const ratio = (key) => (column('shell', key) / column('chromium', key)).toFixed(2);
  console.log(
    `  ratio shell/chromium: first paint ${ratio('firstPaint')}x, screen painted ${ratio('screenPaint')}x`,
  );
}

/** How many processes of each kind the tree holds: {"renderer": 1, "main": 1, …}. */
function processCounts(pid) {
  const counts = {};
  for (const p of descendants(pid)) {
    const kind = processKind(p);
    if (kind !== 'gone') counts[kind] = (counts[kind] ?? 0) + 1;
  }
  return counts;
}

/** "main 108, renderer 104, …": the PSS of each kind of process, largest first. */
const byKind = (memory) =>
  Object.entries(memory.byKind)
    .sort((a, b) => b[1] - a[1])
    .map(([kind, mib]) => `${kind} ${mib.toFixed(0)}`)
    .join(', ');

function printMemory(shell, chrome) {
  if (!shell?.memory || !chrome?.memory) return;
  const m = (r) => r.memory;
  console.log(`idle memory of the process tree, ${HISTORY}-message channel open, after ${IDLE_MS / 1000} s:`);
  for (const [label, r] of [
    ['desktop shell ', shell],
    ['chromium --app', chrome],
  ])
    console.log(
      `  ${label}   PSS ${m(r).idle.pss.toFixed(0)} MiB, RSS ${m(r).idle.rss.toFixed(0)} MiB (PSS by process: ${byKind(m(r).idle)})`,
    );
  console.log(
    `  ratio shell/chromium: PSS ${(m(shell).idle.pss / m(chrome).idle.pss).toFixed(2)}x, RSS ${(m(shell).idle.rss / m(chrome).idle.rss).toFixed(2)}x`,
  );
  // The ratio compares like with like only while each side holds one renderer: say so when not.
  for (const [label, r] of [
    ['desktop shell', shell],
    ['chromium --app', chrome],
  ]) {
    const renderers = [m(r).idle, m(r).live].map((x) => x.processes?.renderer ?? 0);
    if (renderers.some((n) => n !== 1))
      console.log(
        `  warning: ${label} held ${renderers.join(' then ')} renderers, not one: the ratio is not comparable`,
      );
  }
  console.log(`growth over ${EVENTS} realtime events (messages arriving in the open channel), PSS:`);
  for (const [label, r] of [
    ['desktop shell ', shell],
    ['chromium --app', chrome],
  ]) {
    const growth = (100 * (m(r).live.pss - m(r).idle.pss)) / m(r).idle.pss;
    const note = m(r).arrived ? '' : ' (the last message did not show in time)';
    console.log(
      `  ${label}   ${m(r).idle.pss.toFixed(0)} → ${m(r).live.pss.toFixed(0)} MiB, ${growth >= 0 ? '+' : ''}${growth.toFixed(1)} %${note} (after: ${byKind(m(r).live)})`,
    );
  }
}

async function main() {
  if (!existsSync(SHELL_BIN) || !existsSync('/usr/bin/Xvfb') || !existsSync(join(DIST, 'index.html'))) {
    console.log('shell-startup: needs build/bin/zelto-chat, dist/ and Xvfb; skipped');
    return;
  }
  const session = await shellSupport.startSession();
  cleanups.push(async () => {
    for (const helper of session.helpers.reverse()) await stop(helper);
    rmSync(session.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  const base = await startService();
  if (!base)
    console.log(
      `note: port ${SERVICE_PORT} is busy or no service built; only the sign-in screen is measured`,
    );
  const kinds = ['shell', 'chromium'];
  const workspace = base ? await prepareWorkspace(base, kinds) : null;
  const site = await serveDist();

  const signIn = { shell: [], chromium: [] };
  for (let i = 0; i < RUNS; i++) {
    for (const kind of kinds) {
      const profile = mkdtempSync(join(tmpdir(), `zelto-bench-${kind}-`));
      try {
        signIn[kind].push(await coldStart(kind, session, site, profile, 'sign-in'));
      } finally {
        rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      }
    }
  }
  printStartup('sign-in', signIn);
  if (!workspace) return;

  const signedIn = {};
  for (const kind of kinds) signedIn[kind] = await signedInProfile(kind, session, site, workspace.tokens);
  const signedInRuns = { shell: [], chromium: [] };
  for (let i = 0; i < RUNS; i++) {
    for (const kind of kinds) {
      const profile = coldCopy(kind, signedIn[kind]);
      try {
        // Memory once, on the last run: it needs the channel open and an idle pause.
        const memoryRun = i === RUNS - 1 ? workspace.history[kind] : null;
        signedInRuns[kind].push(await coldStart(kind, session, site, profile, 'workspace', memoryRun));
      } finally {
        rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      }
    }
  }
  printStartup('signed-in workspace', signedInRuns);
  printMemory(signedInRuns.shell.at(-1), signedInRuns.chromium.at(-1));
}

try {
  await main();
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
}
