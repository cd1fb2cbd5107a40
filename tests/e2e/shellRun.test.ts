// `make run` as root with a display, the first command a new developer types: its launcher
// (tools/run.sh, called directly so nothing is rebuilt) starts the local service and the desktop app
// on a virtual display, without the test harness's switch that turns the engine's sandbox off. The
// app must notice root itself, say so once, show the sign-in screen and sign in.
//
// The interface compiled into the app calls the service at 127.0.0.1:8787, which is where the
// launcher starts it; while that port is taken, or when the test does not run as root, the file is
// skipped (tests/e2e/shellSandbox.test.ts covers an ordinary account, with the sandbox on).
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { REPO_ROOT } from '../support/service';
import {
  HAS_XVFB,
  connect,
  disconnect,
  endSession,
  exited,
  freePort,
  portIsFree,
  startSession,
  type Session,
} from '../support/shell';
import { until } from '../support/wait';

const LAUNCHER = join(REPO_ROOT, 'tools/run.sh');
const BUILT = ['build/bin/zelto-service', 'build/bin/zelto-chat', 'dist/index.html'].map((p) =>
  join(REPO_ROOT, p),
);
// run.sh starts the app from an install folder of its own.
const APP = join(REPO_ROOT, 'build/run-app/zelto-chat/zelto-chat');
const SERVICE_PORT = 8787;
const ROOT_NOTICE = 'Zelto Chat is running as root: its web engine runs without the sandbox.';

const runnable =
  process.getuid?.() === 0 &&
  HAS_XVFB &&
  BUILT.every((path) => existsSync(path)) &&
  (await portIsFree(SERVICE_PORT));

describe.skipIf(!runnable)('make run as root', () => {
  let session: Session;
  let launcher: ChildProcess;
  let work: string;
  let browser: Browser;
  let page: Page;
  let output = '';

  beforeAll(async () => {
    session = await startSession({ tray: false });
    work = mkdtempSync(join(tmpdir(), 'zelto-run-'));
    const debugPort = await freePort();
    const env: NodeJS.ProcessEnv = {
      ...session.env,
      ZELTO_PORT: String(SERVICE_PORT),
      ZELTO_DATA_DIR: join(work, 'data'),
      ZELTO_UPDATES_DIR: join(work, 'updates'),
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    };
    // Only the test harness ever sets this; `make run` does not.
    delete env.QTWEBENGINE_DISABLE_SANDBOX;
    // The launcher leaves the desktop app out under CI; here it is what is tried.
    delete env.CI;
    // Its own process group, so that everything it started ends with it.
    launcher = spawn('bash', [LAUNCHER], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    launcher.stdout!.on('data', (c: Buffer) => (output += c.toString()));
    launcher.stderr!.on('data', (c: Buffer) => (output += c.toString()));
    ({ browser, page } = await connect(debugPort, () => {
      if (launcher.exitCode !== null)
        throw new Error(`tools/run.sh exited (${launcher.exitCode}):\n${output}`);
    }));
  }, 240_000);

  afterAll(async () => {
    if (browser) await disconnect(browser);
    if (launcher?.pid && launcher.exitCode === null && launcher.signalCode === null) {
      const done = exited(launcher);
      process.kill(-launcher.pid, 'SIGTERM');
      const timer = setTimeout(() => process.kill(-launcher.pid!, 'SIGKILL'), 15_000);
      await done;
      clearTimeout(timer);
    }
    await endSession(session, [APP]);
    if (work) rmSync(work, { recursive: true, force: true });
  }, 60_000);

  it('runs the app without the sandbox, says so once, and signs in from the sign-in screen', async () => {
    await page.getByRole('heading', { name: 'Sign in to Zelto Chat' }).waitFor({ timeout: 60_000 });
    expect(output.split(ROOT_NOTICE)).toHaveLength(2);
    expect(output).not.toContain('Running as root without --no-sandbox is not supported');

    const email = 'ava@example.com';
    await page.getByRole('textbox', { name: 'Email' }).fill(email);
    await page.getByRole('button', { name: 'Continue with email' }).click();
    await page.getByText('Check your email').waitFor({ timeout: 30_000 });
    const mails = await until('the sign-in code', async () => {
      const answer = await fetch(
        `http://127.0.0.1:${SERVICE_PORT}/api/v1/dev/mailbox?email=${encodeURIComponent(email)}`,
      );
      const list = (await answer.json()) as { otp: string; purpose: string }[];
      return list.some((mail) => mail.purpose === 'login') ? list : undefined;
    });
    await page.getByLabel('One-time code').fill(mails.find((mail) => mail.purpose === 'login')!.otp);
    await page.getByRole('button', { name: 'Verify and continue' }).click();
    const general = page
      .locator('aside')
      .first()
      .getByRole('link', { name: /general/ });
    await until('the workspace', async () => ((await general.isVisible()) ? true : undefined), 60_000);
    // Still the one notice, however many processes the engine started since.
    expect(output.split(ROOT_NOTICE)).toHaveLength(2);
  }, 240_000);
});
