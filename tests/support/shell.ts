// The desktop shell under test: a private display, D-Bus session and keyring, the real zelto-chat
// binary driven over the web engine's remote debugging port with playwright-core's connectOverCDP,
// and a stand-in for the desktop's default handler that records the addresses it is given.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { watchBrowser } from './failureNote';
import { REPO_ROOT } from './service';
import { until } from './wait';

export const SHELL_BIN = process.env.ZELTO_SHELL_BIN ?? join(REPO_ROOT, 'build/bin/zelto-chat');
const SERVICE_NAME = 'com.zelto.chat'; // the credential store's service: the application identifier
export const HAS_XVFB = existsSync('/usr/bin/Xvfb');
// A tray host and a way to click it: the tray's own behaviour is tested only where both exist.
export const CAN_CLICK_TRAY = HAS_XVFB && existsSync('/usr/bin/trayer') && existsSync('/usr/bin/xdotool');

export interface Session {
  home: string;
  env: NodeJS.ProcessEnv;
  helpers: ChildProcess[];
}

/**
 * Makes a program that records each address it is given the desktop's default handler for web,
 * mail and telephone addresses: through the XDG defaults where a display is set, and as BROWSER
 * where xdg-open falls back to it. It records to "opened.log" in the home directory, one a line.
 */
function installDefaultHandler(home: string, env: NodeJS.ProcessEnv): void {
  const log = join(home, 'opened.log');
  const handler = join(home, 'default-handler');
  writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(handler, 0o755);
  const applications = join(env.XDG_DATA_HOME!, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'zelto-test-handler.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test handler\nExec=${handler} %u\nNoDisplay=true\n`,
  );
  mkdirSync(env.XDG_CONFIG_HOME!, { recursive: true });
  const schemes = ['http', 'https', 'mailto', 'tel'];
  writeFileSync(
    join(env.XDG_CONFIG_HOME!, 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=zelto-test-handler.desktop\n`).join('')}`,
  );
  env.BROWSER = handler;
}

/** The addresses the session's default handler has been given so far. */
export function openedAddresses(session: Session): string[] {
  const log = join(session.home, 'opened.log');
  return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
}

export function exited(child: ChildProcess): Promise<number | null> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve) => child.once('exit', (code) => resolve(code)));
}

/** SIGTERM, then SIGKILL after 10 s; answers the exit code (null when killed by a signal). */
export async function stop(child: ChildProcess): Promise<number | null> {
  if (child.exitCode !== null || child.signalCode !== null) return child.exitCode;
  const done = exited(child);
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
  const code = await done;
  clearTimeout(timer);
  return code;
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

/**
 * A tray host on the session's display. On a loaded machine trayer now and then gives up while the
 * new display settles; it is started again (up to three times) and its last words go into the error.
 */
async function startTrayHost(env: NodeJS.ProcessEnv, helpers: ChildProcess[]): Promise<void> {
  for (let attempt = 1; ; attempt += 1) {
    const trayer = spawn('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'request'], {
      env,
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    helpers.push(trayer);
    let stderr = '';
    trayer.stderr!.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
    // A tray host can take long to map its window on a busy machine; one that died never will.
    const mapped = await until(
      'the tray host',
      () => {
        if (trayer.exitCode !== null) return false;
        return xdotool({ env }, ['search', '--class', 'trayer']).trim() ? true : undefined;
      },
      90_000,
    );
    if (mapped) return;
    if (attempt === 3) throw new Error(`trayer exited (${trayer.exitCode}): ${stderr.trim()}`);
  }
}

export function portIsFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

/**
 * A display, a session bus, an unlocked keyring and a default handler, all private to the caller;
 * with a tray host unless `tray` is false.
 */
export async function startSession({ tray = true }: { tray?: boolean } = {}): Promise<Session> {
  const helpers: ChildProcess[] = [];
  const home = mkdtempSync(join(tmpdir(), 'zelto-shell-'));
  try {
    return await startSessionIn(home, helpers, tray);
  } catch (error) {
    for (const helper of helpers.reverse()) await stop(helper);
    rmSync(home, { recursive: true, force: true });
    throw error;
  }
}

async function startSessionIn(home: string, helpers: ChildProcess[], tray: boolean): Promise<Session> {
  const runtime = join(home, 'run');
  mkdirSync(runtime, { mode: 0o700 });
  const env: NodeJS.ProcessEnv = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: runtime,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    LANG: 'C.UTF-8',
  };
  // Addresses handed to the system's default handler open nothing during the test.
  installDefaultHandler(home, env);

  if (HAS_XVFB) {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    helpers.push(xvfb);
    const display = await new Promise<string>((resolve, reject) => {
      let out = '';
      xvfb.stdio[3]!.on('data', (chunk: Buffer) => {
        out += chunk.toString();
        if (out.includes('\n')) resolve(out.trim());
      });
      xvfb.once('exit', (code) => reject(new Error(`Xvfb exited (${code})`)));
    });
    env.DISPLAY = `:${display}`;
    if (tray && CAN_CLICK_TRAY) await startTrayHost(env, helpers);
  } else {
    env.QT_QPA_PLATFORM = 'offscreen';
  }

  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  helpers.push(bus);
  env.DBUS_SESSION_BUS_ADDRESS = await new Promise<string>((resolve, reject) => {
    let out = '';
    bus.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes('\n')) resolve(out.split('\n')[0]!.trim());
    });
    bus.once('exit', (code) => reject(new Error(`dbus-daemon exited (${code})`)));
  });

  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--components=secrets', '--unlock'], {
    env,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  helpers.push(keyring);
  keyring.stdin!.end('test-keyring-password');
  await until('the keyring on the session bus', () => {
    const r = spawnSync(
      'dbus-send',
      [
        '--session',
        '--print-reply',
        '--dest=org.freedesktop.DBus',
        '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner',
        'string:org.freedesktop.secrets',
      ],
      { env, encoding: 'utf8' },
    );
    return r.stdout.includes('boolean true') ? true : undefined;
  });
  return { home, env, helpers };
}

/** Ends what the session started, copies of `programs` that restarted themselves included. */
export async function endSession(
  session: Session | undefined,
  programs: string[] = [SHELL_BIN],
): Promise<void> {
  if (!session) return;
  for (const program of programs) {
    for (const pid of shellProcessesOf(session, program)) process.kill(pid, 'SIGKILL');
  }
  for (const helper of session.helpers.reverse()) await stop(helper);
  rmSync(session.home, { recursive: true, force: true });
}

export function secretLookup(session: Session, key: string): string | null {
  const r = spawnSync('secret-tool', ['lookup', 'server', SERVICE_NAME, 'user', key], {
    env: session.env,
    encoding: 'utf8',
  });
  return r.status === 0 ? r.stdout : null;
}

/** Stores an entry under the shell's service as the keychain library writes it (`type` "plaintext",
 *  or "base64" for binary data), or under another service. */
export function secretStore(
  session: Session,
  entry: { key: string; type: 'plaintext' | 'base64'; server?: string },
  secret: string,
): void {
  const attributes = ['server', entry.server ?? SERVICE_NAME, 'user', entry.key, 'type', entry.type];
  const r = spawnSync('secret-tool', ['store', '--label', entry.key, ...attributes], {
    env: session.env,
    input: secret,
    encoding: 'utf8',
  });
  if (r.status !== 0) throw new Error(`secret-tool store failed: ${r.stderr}`);
}

/** Running copies of `program` started with this session's home directory. */
export function shellProcessesOf(session: Pick<Session, 'home'>, program = SHELL_BIN): number[] {
  const found: number[] = [];
  let wanted: string;
  try {
    wanted = realpathSync(program);
  } catch {
    return found;
  }
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const exe = readlinkSync(`/proc/${name}/exe`);
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      if (exe !== wanted || stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z')) continue;
      if (readFileSync(`/proc/${name}/environ`, 'utf8').split('\0').includes(`HOME=${session.home}`)) {
        found.push(Number(name));
      }
    } catch {
      // The process ended while we looked.
    }
  }
  return found;
}

export function xdotool(session: Pick<Session, 'env'>, args: string[]): string {
  return spawnSync('xdotool', args, { env: session.env, encoding: 'utf8' }).stdout ?? '';
}

export interface RunningApp {
  process: ChildProcess;
  port: number;
  browser: Browser;
  page: Page;
  output: () => string;
}

export async function debuggingPortOpen(port: number): Promise<boolean> {
  try {
    return (await fetch(`http://127.0.0.1:${port}/json/version`)).ok;
  } catch {
    return false;
  }
}

/** Connects to the shell's page over its debugging port once the bridge is in place. */
export async function connect(
  port: number,
  check: () => void = () => {},
): Promise<{ browser: Browser; page: Page }> {
  await until('the remote debugging port', async () => {
    check();
    return (await debuggingPortOpen(port)) ? true : undefined;
  });
  const browser = watchBrowser(
    await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true }),
  );
  const page = await until('the main page', () => browser.contexts()[0]?.pages()[0]);
  await page.waitForFunction(() => document.readyState === 'complete' && '__ZELTO__' in window);
  return { browser, page };
}

/** Starts `program` in the session; `envChanges` with undefined values remove variables. */
export async function launchApp(
  session: Session,
  envChanges: NodeJS.ProcessEnv = {},
  args: string[] = [],
  program = SHELL_BIN,
): Promise<RunningApp> {
  const port = await freePort();
  const env: NodeJS.ProcessEnv = {
    ...session.env,
    ...envChanges,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
  };
  for (const [key, value] of Object.entries(envChanges)) if (value === undefined) delete env[key];
  const child = spawn(program, args, {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout!.on('data', (c: Buffer) => (output += c.toString()));
  child.stderr!.on('data', (c: Buffer) => (output += c.toString()));
  try {
    const { browser, page } = await connect(port, () => {
      if (child.exitCode !== null) throw new Error(`${program} exited (${child.exitCode}):\n${output}`);
    });
    return { process: child, port, browser, page, output: () => output };
  } catch (error) {
    await stop(child);
    throw error;
  }
}

/** Drops the debugging connection; a connection to a process that has gone can't be closed politely. */
export async function disconnect(browser: Browser): Promise<void> {
  await Promise.race([browser.close().catch(() => {}), new Promise((r) => setTimeout(r, 2000))]);
}

export async function closeApp(app: RunningApp): Promise<number | null> {
  await disconnect(app.browser);
  return stop(app.process);
}

/** Invokes a bridge command in the page; answers ['ok', result] or ['error', text]. */
export function invoke(page: Page, command: string, args: Record<string, unknown> = {}) {
  return page.evaluate(
    async ([c, a]) => {
      try {
        return ['ok', await window.__ZELTO__!.invoke(c, a)] as const;
      } catch (error) {
        return ['error', String(error)] as const;
      }
    },
    [command, args] as const,
  );
}
