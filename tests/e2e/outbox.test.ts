// Exactly-once delivery across going offline, crashing and quitting: messages are written through the
// outbox while the service is down or frozen mid-send, the browser (Debian's Chromium, persistent
// profile) or the desktop shell is killed outright, everything is started again, and the service's
// own answers show each message once, in the order written.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CHROMIUM } from '../support/browser';
import { watchBrowser } from '../support/failureNote';
import {
  bodiesOnService,
  buildInterfaceWithHooks,
  chatFixture,
  outboxRows,
  RestartableService,
  signInPage,
  writeMessage,
  type ChatFixture,
} from '../support/outboxDriver';
import {
  closeApp,
  disconnect,
  exited,
  launchApp,
  SHELL_BIN,
  startSession,
  stop,
  type RunningApp,
  type Session,
} from '../support/shell';
import { until as poll } from '../support/wait';
import type { BuiltInterface } from '../support/webBuild';

/** Waits generously: the machine is shared and slow at times. */
const until = <T>(what: string, probe: () => Promise<T | undefined> | T | undefined) =>
  poll(what, probe, 60_000);

/** A browser (or the shell) started as its own process group, so that a crash takes all of it. */
interface App {
  child: ChildProcess;
  browser: Browser;
  page: Page;
}

/** The crash: every process of the app ends at once, with no chance to save anything. */
async function kill(app: App): Promise<void> {
  const gone = exited(app.child);
  try {
    process.kill(-app.child.pid!, 'SIGKILL');
  } catch {
    // Already gone.
  }
  await gone;
  await Promise.race([app.browser.close().catch(() => {}), new Promise((r) => setTimeout(r, 2000))]);
}

async function connect(child: ChildProcess, endpoint: Promise<string>): Promise<App> {
  const browser = watchBrowser(await chromium.connectOverCDP(await endpoint, { noDefaults: true }));
  const context = await until('a browser context', () => browser.contexts()[0]);
  const page = context.pages()[0] ?? (await context.newPage());
  return { child, browser, page };
}

/** Debian's Chromium on a persistent profile, driven over its debugging port. */
function launchChromium(profile: string): Promise<App> {
  const child = spawn(
    CHROMIUM,
    [
      '--headless=new',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      `--user-data-dir=${profile}`,
      '--remote-debugging-port=0',
      'about:blank',
    ],
    { detached: true, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  const endpoint = new Promise<string>((resolve, reject) => {
    let err = '';
    child.stderr!.on('data', (chunk: Buffer) => {
      err += chunk.toString();
      const match = /DevTools listening on (ws:\/\/\S+)/.exec(err);
      if (match) resolve(match[1]!);
    });
    child.once('exit', (code) => reject(new Error(`chromium exited (${code}):\n${err}`)));
  });
  return connect(child, endpoint);
}

/** A clean quit: the browser closes its windows and writes its storage out. */
async function quitChromium(app: App): Promise<void> {
  const gone = exited(app.child);
  const session = await app.browser.newBrowserCDPSession();
  await session.send('Browser.close').catch(() => {});
  await gone;
}

/** Opens the channel and waits until the workspace (and with it the outbox) runs. */
async function openChannel(page: Page, baseUrl: string, chat: ChatFixture): Promise<void> {
  await page.goto(`${baseUrl}/chat/${chat.channelId}`);
  await until('the workspace', async () =>
    (await page.locator('[data-timeline]').count()) > 0 && (await page.evaluate(() => '__zeltoE2E' in window))
      ? true
      : undefined,
  );
}

async function deliveredOnce(chat: ChatFixture, page: Page, expected: string[]): Promise<void> {
  await until('the outbox to empty', async () => ((await outboxRows(page)).length === 0 ? true : undefined));
  const prefix = expected[0]!.split(' ')[0]!;
  await until('the messages on the service', async () => {
    const mine = (await bodiesOnService(chat)).filter((body) => body.startsWith(prefix));
    return mine.length >= expected.length ? true : undefined;
  });
  const mine = (await bodiesOnService(chat)).filter((body) => body.startsWith(prefix));
  expect(mine).toEqual(expected);
}

let web: BuiltInterface | undefined;
let service: RestartableService;

beforeAll(async () => {
  web = buildInterfaceWithHooks();
  service = await RestartableService.start(web.dir);
});

afterAll(async () => {
  await service?.down();
  if (service) rmSync(service.dataDir, { recursive: true, force: true });
  web?.remove();
});

describe('the outbox in Debian’s Chromium', () => {
  let profile: string;
  let chat: ChatFixture;
  const running: App[] = [];

  beforeAll(async () => {
    profile = mkdtempSync(join(tmpdir(), 'zelto-profile-'));
    chat = await chatFixture(service.baseUrl, 'writer@example.com');
    // Sign in once and quit cleanly: the session (its refresh cookie) is on disk from here on.
    const app = await launchChromium(profile);
    running.push(app);
    await app.page.goto(`${service.baseUrl}/login`);
    await signInPage(app.page, service.baseUrl, chat.writer.email);
    await openChannel(app.page, service.baseUrl, chat);
    await quitChromium(app);
  });

  afterAll(async () => {
    for (const app of running)
      if (app.child.exitCode === null && app.child.signalCode === null) await kill(app);
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  async function start(): Promise<App> {
    const app = await launchChromium(profile);
    running.push(app);
    await openChannel(app.page, service.baseUrl, chat);
    return app;
  }

  it('delivers messages written while the service was down, once each and in order, after a crash', async () => {
    let app = await start();
    await service.down();
    const written = ['offline 1', 'offline 2', 'offline 3'];
    for (const body of written) await writeMessage(app.page, chat, body);
    await until('three queued entries', async () => {
      const rows = await outboxRows(app.page);
      return rows.length === 3 && rows.every((r) => r.status === 'queued') ? true : undefined;
    });
    await kill(app);

    await service.up();
    app = await start();
    await deliveredOnce(chat, app.page, written);
    await quitChromium(app);
  });

  it('sends a message cut off mid-send again with its id, so the service keeps it once', async () => {
    let app = await start();
    await writeMessage(app.page, chat, 'flight 1');
    await until('the first message on the service', async () =>
      (await bodiesOnService(chat)).includes('flight 1') ? true : undefined,
    );
    // The service stops answering: the next send goes out and waits.
    service.freeze();
    try {
      await writeMessage(app.page, chat, 'flight 2');
      await writeMessage(app.page, chat, 'flight 3');
      await until('a send in flight', async () =>
        (await outboxRows(app.page)).some((r) => r.body === 'flight 2' && r.status === 'sending')
          ? true
          : undefined,
      );
      await kill(app);
    } finally {
      // The service wakes up and carries out the send it had received.
      service.thaw();
    }

    app = await start();
    await deliveredOnce(chat, app.page, ['flight 1', 'flight 2', 'flight 3']);
    await quitChromium(app);
  });
});

// The same in the desktop shell (Chromium 102), loading the interface from the service with its
// development address option; its web profile and credential store are persistent as in everyday use.
describe.skipIf(!existsSync(SHELL_BIN))('the outbox in the desktop shell', () => {
  let session: Session;
  let chat: ChatFixture;
  const running: RunningApp[] = [];

  async function launchShell(): Promise<RunningApp> {
    const app = await launchApp(session, {}, ['--dev-url', `${service.baseUrl}/login`]);
    running.push(app);
    return app;
  }

  /** The crash: the shell ends at once, with no chance to save anything. */
  async function killShell(app: RunningApp): Promise<void> {
    const gone = exited(app.process);
    app.process.kill('SIGKILL');
    await gone;
    await disconnect(app.browser);
  }

  beforeAll(async () => {
    session = await startSession();
    chat = await chatFixture(service.baseUrl, 'desk-writer@example.com');
    const app = await launchShell();
    await signInPage(app.page, service.baseUrl, chat.writer.email);
    await openChannel(app.page, service.baseUrl, chat);
    // A clean quit (through the event loop) writes the profile out.
    await closeApp(app);
  });

  afterAll(async () => {
    for (const app of running) await closeApp(app);
    for (const helper of session?.helpers.reverse() ?? []) await stop(helper);
    if (session) rmSync(session.home, { recursive: true, force: true });
  });

  it('delivers messages written while the service was down once each, in order, after the shell is killed', async () => {
    let app = await launchShell();
    expect(await app.page.evaluate(() => navigator.userAgent)).toMatch(/Chrome\/102\./);
    await openChannel(app.page, service.baseUrl, chat);
    await service.down();
    const written = ['desk 1', 'desk 2', 'desk 3'];
    for (const body of written) await writeMessage(app.page, chat, body);
    await until('three queued entries', async () =>
      (await outboxRows(app.page)).length === 3 ? true : undefined,
    );
    await killShell(app);

    await service.up();
    app = await launchShell();
    await openChannel(app.page, service.baseUrl, chat);
    await deliveredOnce(chat, app.page, written);
    await closeApp(app);
  });
});
