// The desktop shell end to end: the real zelto-chat binary under Xvfb (or Qt's offscreen platform),
// inside a private D-Bus session with its own keyring daemon, driven over the web engine's remote
// debugging port with playwright-core's connectOverCDP.
import { existsSync, readdirSync, readFileSync, realpathSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startService, type RunningService } from '../support/service';
import {
  CAN_CLICK_TRAY,
  SHELL_BIN,
  closeApp,
  disconnect,
  exited,
  invoke,
  launchApp,
  secretLookup,
  secretStore,
  shellProcessesOf,
  startSession,
  stop,
  xdotool,
  type RunningApp,
  type Session,
} from '../support/shell';
import { createWorkspace } from '../support/workspace';
import { until } from '../support/wait';
import { buildInterface, type BuiltInterface } from '../support/webBuild';

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

function geometry(session: Pick<Session, 'env'>, id: string): Box {
  const out = xdotool(session, ['getwindowgeometry', id]);
  const pos = out.match(/Position: (-?\d+),(-?\d+)/);
  const size = out.match(/Geometry: (\d+)x(\d+)/);
  return { x: Number(pos?.[1]), y: Number(pos?.[2]), width: Number(size?.[1]), height: Number(size?.[2]) };
}

function visibleWindows(session: Pick<Session, 'env'>): string[] {
  return xdotool(session, ['search', '--onlyvisible', '--name', '']).split('\n').filter(Boolean);
}

/** The tray host's panel (it holds only our icon). */
function trayerWindow(session: Pick<Session, 'env'>): Box | undefined {
  for (const id of xdotool(session, ['search', '--onlyvisible', '--class', 'trayer'])
    .split('\n')
    .filter(Boolean)) {
    const box = geometry(session, id);
    if (box.width > 16 && box.height > 16) return box;
  }
  return undefined;
}

function click(session: Session, x: number, y: number, button: 1 | 3) {
  xdotool(session, ['mousemove', String(Math.round(x)), String(Math.round(y)), 'click', String(button)]);
}

/** Opens the tray menu with a secondary click and picks its first ("Show") or second ("Quit") item. */
async function chooseFromTrayMenu(session: Session, item: 'show' | 'quit') {
  const tray = trayerWindow(session)!;
  const before = new Set(visibleWindows(session));
  const opened = () => {
    const id = visibleWindows(session).find((w) => !before.has(w));
    return id ? geometry(session, id) : undefined;
  };
  // On a busy machine a click can go by while the desktop is still busy with the window before: a
  // user would click again, and so does the test.
  let menu: ReturnType<typeof opened>;
  for (let attempt = 0; attempt < 3 && !menu; attempt++) {
    click(session, tray.x + tray.width / 2, tray.y + tray.height / 2, 3);
    menu = await until('the tray menu', opened, 10_000).catch(() => undefined);
  }
  if (!menu) throw new Error('the tray menu did not open after three clicks');
  click(session, menu.x + menu.width / 2, menu.y + menu.height * (item === 'show' ? 0.25 : 0.75), 1);
}

/** Every file under `dir` whose bytes contain `needle`. */
function filesContaining(dir: string, needle: string): string[] {
  const hits: string[] = [];
  const walk = (d: string) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      const s = statSync(p, { throwIfNoEntry: false });
      if (!s) continue;
      if (s.isDirectory()) walk(p);
      else if (s.isFile() && readFileSync(p).includes(needle)) hits.push(p);
    }
  };
  if (existsSync(dir)) walk(dir);
  return hits;
}

describe('desktop shell', () => {
  let session: Session;
  let app: RunningApp;

  beforeAll(async () => {
    if (!existsSync(SHELL_BIN)) throw new Error(`${SHELL_BIN} is missing: build it with \`make build\``);
    session = await startSession();
    app = await launchApp(session);
  });

  afterAll(async () => {
    if (app) await closeApp(app);
    // A copy started by the restart command is not our child.
    for (const pid of session ? shellProcessesOf(session) : []) process.kill(pid, 'SIGKILL');
    for (const helper of session?.helpers.reverse() ?? []) await stop(helper);
    if (session) rmSync(session.home, { recursive: true, force: true });
  });

  it('serves the interface from its own origin, with the bridge, also on a deep route', async () => {
    const { page } = app;
    const rendered = () =>
      page.waitForFunction(() => (document.getElementById('root')?.childElementCount ?? 0) > 0);
    // The interface may route on by itself (to sign-in, say); it stays on the asset origin.
    expect(page.url()).toMatch(/^zelto:\/\/app\//);
    expect(await page.title()).toBe('Zelto Chat');
    await rendered();
    expect(await page.evaluate(() => window.__ZELTO__?.label)).toBe('main');

    const response = await page.goto('zelto://app/chat/0b5e2c1a-77aa-4e61-9f0e-1f6f0c2d9a10');
    expect(response?.headers()['content-type']).toMatch(/^text\/html/);
    await rendered();
    expect(page.url()).toMatch(/^zelto:\/\/app\//);
    expect(await page.title()).toBe('Zelto Chat');
    expect(await page.evaluate(() => typeof window.__ZELTO__?.invoke)).toBe('function');
  });

  it('calls the service from its origin with the service cookies', async () => {
    const service = await startService({ seed: 'demo' });
    try {
      const email = 'ava@example.com';
      const api = `${service.baseUrl}/api/v1`;
      const sent = await fetch(`${api}/auth/otp/send-login`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ email }),
      });
      expect(sent.ok).toBe(true);
      const mailbox = (await (await fetch(`${api}/dev/mailbox?email=${email}`)).json()) as { otp: string }[];
      const otp = mailbox.at(-1)!.otp;
      // Signing in sets the refresh cookie; the refresh then works from the cookie alone.
      const statuses = await app.page.evaluate(
        async ([base, code, address]) => {
          const post = (path: string, body: unknown) =>
            fetch(`${base}${path}`, {
              method: 'POST',
              credentials: 'include',
              headers: { 'content-type': 'application/json' },
              body: JSON.stringify(body),
            });
          const signIn = await post('/auth/otp/verify-login', { email: address, otp: code });
          const refresh = await post('/auth/refresh', {});
          return [signIn.status, refresh.status];
        },
        [api, otp, email] as const,
      );
      expect(statuses).toEqual([200, 200]);
    } finally {
      await service.stop();
    }
  });

  it('never leaves its own origin for another page', async () => {
    const { page } = app;
    const stays = async (navigate: () => Promise<unknown>) => {
      await navigate();
      await new Promise((r) => setTimeout(r, 500));
      expect(page.url()).toMatch(/^zelto:\/\/app\//);
      expect(await page.evaluate(() => typeof window.__ZELTO__)).toBe('object');
      expect(app.browser.contexts().flatMap((c) => c.pages())).toHaveLength(1);
    };
    const clickLink = (href: string, target: string) =>
      page.evaluate(
        ([h, t]) => {
          const a = document.createElement('a');
          a.href = h;
          a.target = t;
          document.body.append(a);
          a.click();
          a.remove();
        },
        [href, target] as const,
      );
    await stays(() => clickLink('https://example.com/', '_self'));
    await stays(() => clickLink('https://example.com/', '_blank'));
    await stays(() => page.evaluate(() => window.open('https://example.com/', '_blank')));
    await stays(() => page.evaluate(() => (location.href = 'http://127.0.0.1:9/elsewhere')));
  });

  it('refuses commands outside the permission table and runs those inside it', async () => {
    const { page } = app;
    expect(await invoke(page, 'plugin:window|hide', { label: 'main' })).toEqual([
      'error',
      'Command plugin:window|hide not allowed by ACL',
    ]);
    expect(await invoke(page, 'plugin:window|set_size', { label: 'main' })).toEqual([
      'error',
      'Command plugin:window|set_size not allowed by ACL',
    ]);
    expect(await invoke(page, 'plugin:window|fly_away')).toEqual([
      'error',
      'Command plugin:window|fly_away not found',
    ]);
    expect(await invoke(page, 'plugin:window|minimize', { label: 'main' })).toEqual(['ok', null]);
    expect(await invoke(page, 'plugin:window|inner_size', { label: 'main' })).toEqual([
      'ok',
      { width: 1280, height: 832 },
    ]);
    expect(await invoke(page, 'set_run_in_background', { value: 'false' })).toEqual([
      'error',
      'invalid args `value` for command `set_run_in_background`: expected a boolean',
    ]);
    expect(await invoke(page, 'plugin:opener|open_url', { url: 'file:///etc/passwd' })).toEqual([
      'error',
      'Not allowed to open url file:///etc/passwd',
    ]);
  });

  it('delivers events to page listeners and validates their names', async () => {
    const { page } = app;
    const received = await page.evaluate(async () => {
      const bridge = window.__ZELTO__ as unknown as {
        event: {
          listen: (e: string, h: (m: unknown) => void) => Promise<() => void>;
          emit: (e: string, p: unknown) => Promise<unknown>;
        };
      };
      let unlisten = () => {};
      const got = new Promise((resolve) => {
        void bridge.event.listen('zelto-test:ping', resolve).then((fn) => {
          unlisten = fn;
          void bridge.event.emit('zelto-test:ping', { n: 1 });
        });
      });
      const message = await got;
      unlisten();
      return message;
    });
    expect(received).toMatchObject({ event: 'zelto-test:ping', payload: { n: 1 } });
    expect(await invoke(app.page, 'plugin:event|emit', { event: 'no spaces', payload: null })).toEqual([
      'error',
      'Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.',
    ]);
  });

  it('keeps tokens in the credential store, never in the profile, and hands them over at the next start', async () => {
    const token = `access-${Date.now()}-e2e`;
    const refresh = `refresh-${Date.now()}-e2e`;
    expect(await invoke(app.page, 'plugin:credentials|set', { key: 'access_token', value: token })).toEqual([
      'ok',
      null,
    ]);
    expect(
      await invoke(app.page, 'plugin:credentials|set', { key: 'refresh_token', value: refresh }),
    ).toEqual(['ok', null]);
    expect((await invoke(app.page, 'plugin:credentials|set', { key: 'password', value: 'x' }))[0]).toBe(
      'error',
    );
    await app.page.evaluate(() => localStorage.setItem('zelto-e2e-marker', 'kept'));

    expect(secretLookup(session, 'access_token'), app.output()).toBe(token);
    expect(secretLookup(session, 'refresh_token')).toBe(refresh);
    // Entries written as binary data are read too; another service's entries are not.
    secretStore(session, { key: 'auth_token', type: 'base64' }, Buffer.from('auth-e2e').toString('base64'));
    secretStore(session, { key: 'access_token', type: 'plaintext', server: 'com.example.other' }, 'other');

    // Restart: SIGTERM quits through the event loop (even with the window set to run in the
    // background), the profile keeps the page's storage and the tokens come back from the store.
    expect(await closeApp(app)).toBe(0);
    app = await launchApp(session);
    expect(await app.page.evaluate(() => localStorage.getItem('zelto-e2e-marker'))).toBe('kept');
    expect(
      await app.page.evaluate(() => (window.__ZELTO__ as { credentials?: unknown }).credentials),
      app.output(),
    ).toEqual({
      access_token: token,
      auth_token: 'auth-e2e',
      refresh_token: refresh,
    });

    expect(await invoke(app.page, 'plugin:credentials|delete', { key: 'refresh_token' })).toEqual([
      'ok',
      null,
    ]);
    expect(secretLookup(session, 'refresh_token')).toBeNull();
    expect(filesContaining(join(session.home, 'data'), token)).toEqual([]);
    expect(filesContaining(join(session.home, 'cache'), token)).toEqual([]);
  });

  it.skipIf(!CAN_CLICK_TRAY)('brings the window back from the tray and quits from its menu', async () => {
    const { page } = app;
    const state = async (command: string) =>
      (await invoke(page, `plugin:window|${command}`, { label: 'main' }))[1];
    const settle = (what: string, command: string, value: boolean) =>
      until(what, async () => ((await state(command)) === value ? true : undefined), 10_000);

    await invoke(page, 'plugin:window|close', { label: 'main' });
    await settle('the window to hide', 'is_visible', false);
    const tray = await until('the tray icon', () => trayerWindow(session));
    click(session, tray.x + tray.width / 2, tray.y + tray.height / 2, 1);
    await settle('a tray click to show the window', 'is_visible', true);

    await invoke(page, 'plugin:window|minimize', { label: 'main' });
    await settle('the window to minimise', 'is_minimized', true);
    await chooseFromTrayMenu(session, 'show');
    await settle('"Show Zelto Chat" to restore the window', 'is_minimized', false);
    expect(await state('is_visible')).toBe(true);

    // "Quit Zelto Chat" ends the app even while it runs in the background with its window hidden.
    await invoke(page, 'plugin:window|close', { label: 'main' });
    await settle('the window to hide', 'is_visible', false);
    const ended = exited(app.process);
    await chooseFromTrayMenu(session, 'quit');
    expect(await ended).toBe(0);
    await disconnect(app.browser);
    app = await launchApp(session);
  });

  it('keeps tokens in memory only, with one warning, where no credential store answers', async () => {
    const profileDir = join(session.home, 'data-without-store');
    const alone = await launchApp(session, {
      DBUS_SESSION_BUS_ADDRESS: undefined,
      XDG_DATA_HOME: profileDir,
    });
    try {
      const token = `memory-only-${Date.now()}`;
      expect(
        await invoke(alone.page, 'plugin:credentials|set', { key: 'access_token', value: token }),
      ).toEqual(['ok', null]);
      await alone.page.reload();
      await alone.page.waitForFunction(() => '__ZELTO__' in window);
      expect(
        await alone.page.evaluate(() => (window.__ZELTO__ as { credentials?: unknown }).credentials),
      ).toEqual({
        access_token: token,
      });
      expect(alone.output().match(/credential store unavailable/g)).toHaveLength(1);
      expect(await closeApp(alone)).toBe(0);
      expect(filesContaining(profileDir, token)).toEqual([]);
    } finally {
      await closeApp(alone);
    }
  });

  it('hides on close while running in the background, and ends when that is off', async () => {
    const { page, process: child } = app;
    expect(await invoke(page, 'plugin:window|is_visible', { label: 'main' })).toEqual(['ok', true]);
    expect(await invoke(page, 'plugin:window|close', { label: 'main' })).toEqual(['ok', null]);
    await until('the window to hide', async () => {
      const [, visible] = await invoke(page, 'plugin:window|is_visible', { label: 'main' });
      return visible === false ? true : undefined;
    });
    expect(child.exitCode).toBeNull();

    expect(await invoke(page, 'set_run_in_background', { value: false })).toEqual(['ok', null]);
    // A hidden window still takes the close request; with the switch off it ends the app.
    const ended = exited(child);
    void invoke(page, 'plugin:window|close', { label: 'main' }).catch(() => {});
    expect(await ended).toBe(0);
  });

  it('ends with the code the exit command asks for, and restarts as a fresh process', async () => {
    app = await launchApp(session);
    let ended = exited(app.process);
    void invoke(app.page, 'plugin:process|exit', { code: 3 }).catch(() => {});
    expect(await ended).toBe(3);
    await disconnect(app.browser);

    app = await launchApp(session);
    const first = app.process.pid!;
    ended = exited(app.process);
    void invoke(app.page, 'plugin:process|restart').catch(() => {});
    expect(await ended).toBe(0);
    await disconnect(app.browser);
    // The new copy is not our child: it is found by its program and this test's home directory.
    const fresh = await until('the restarted app', () =>
      shellProcessesOf(session).find((pid) => pid !== first),
    );
    process.kill(fresh, 'SIGTERM');
    await until('the restarted app to end', () =>
      shellProcessesOf(session).includes(fresh) ? undefined : true,
    );
  });
});

// The two desktop switches of the preferences, driven through the interface itself. The page comes
// from the local service (built here with the service as its own origin and loaded with
// --dev-url), so the test needs neither the shared port nor a rebuilt shell.
describe('desktop preferences', () => {
  let session: Session;
  let service: RunningService;
  let web: BuiltInterface | undefined;
  let app: RunningApp | undefined;

  beforeAll(async () => {
    if (!existsSync(SHELL_BIN)) throw new Error(`${SHELL_BIN} is missing: build it with \`make build\``);
    web = buildInterface();
    service = await startService({ web: web.dir });
    session = await startSession();
  });

  afterAll(async () => {
    if (app) await closeApp(app);
    for (const helper of session?.helpers.reverse() ?? []) await stop(helper);
    if (session) rmSync(session.home, { recursive: true, force: true });
    await service?.stop();
    web?.remove();
  });

  /** Every file under the places a login item can live (XDG autostart, launch agents). */
  const loginItemFiles = () =>
    [join(session.home, 'config', 'autostart'), join(session.home, 'Library', 'LaunchAgents')].flatMap(
      (dir) => (existsSync(dir) ? readdirSync(dir).map((name) => join(dir, name)) : []),
    );

  it('switches the login item and, with running in the background off, quits when the window closes', async () => {
    const { people } = await createWorkspace(service.baseUrl, ['desk@example.com']);
    app = await launchApp(session, {}, ['--dev-url', `${service.baseUrl}/`]);
    const { page } = app;
    expect(
      await invoke(page, 'plugin:credentials|set', { key: 'access_token', value: people[0]!.token }),
    ).toEqual(['ok', null]);
    await page.goto(`${service.baseUrl}/chat`);
    await page.getByRole('button', { name: 'Account menu' }).click({ timeout: 30_000 });
    await page.getByRole('menuitem', { name: 'Preferences' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Start Zelto Chat when you sign in to Linux.').waitFor({ timeout: 30_000 });

    const login = dialog.getByRole('switch', { name: 'Launch on login' });
    const checked = async () => (await login.getAttribute('aria-checked')) === 'true';
    await until('the login item state', async () => ((await checked()) === false ? true : undefined));
    await login.click();
    await until('the login item', () => (loginItemFiles().length === 1 ? true : undefined));
    expect(await checked()).toBe(true);
    expect(readFileSync(loginItemFiles()[0]!, 'utf8')).toContain(realpathSync(SHELL_BIN));
    await login.click();
    await until('the login item to go', () => (loginItemFiles().length === 0 ? true : undefined));
    expect(await checked()).toBe(false);

    const background = dialog.getByRole('switch', { name: 'Keep running in the background' });
    expect(await background.getAttribute('aria-checked')).toBe('true');
    await background.click();
    await until('the setting to be stored', async () =>
      (await page.evaluate(() => localStorage.getItem('zelto_chat_settings')))?.includes(
        '"runInBackground":false',
      )
        ? true
        : undefined,
    );
    await page.keyboard.press('Escape');
    const ended = exited(app.process);
    // The app ends while the click is still being reported, so only the exit status tells.
    await page
      .getByRole('button', { name: 'Close' })
      .click({ noWaitAfter: true })
      .catch(() => {});
    expect(await ended).toBe(0);
    await disconnect(app.browser);
    app = undefined;
  });
});
