// The interface inside the desktop shell's own engine (Qt WebEngine, Chromium 102), driven over its
// remote-debugging port: the screens, the frame and the theme must work there as in a current browser.
//
// The shell serves the interface compiled into it at build time, whose API base URL is the default
// local service address (127.0.0.1:8787), so the service is started on that port. When the port is
// taken (a `make run` in progress, say) or the shell is not built, the file is skipped. Qt runs on
// its offscreen platform with a throw-away home; the credential store may be unavailable there,
// which the interface tolerates (tokens then live for the run only).
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import * as Y from 'yjs';
import { SlateSyncProvider, type SlateSocket } from '../../slates/syncProvider';
import { watchBrowser } from '../support/failureNote';
import { REPO_ROOT, signInWithMailbox, startService, type RunningService } from '../support/service';

const SHELL_BIN = process.env.ZELTO_SHELL_BIN ?? join(REPO_ROOT, 'build/bin/zelto-chat');
const SERVICE_PORT = 8787;
const SHOTS = join(REPO_ROOT, 'test-results', 'screens');

function portIsFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

async function until<T>(
  what: string,
  probe: () => T | undefined | Promise<T | undefined>,
  ms = 30_000,
): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

const runnable = existsSync(SHELL_BIN) && (await portIsFree(SERVICE_PORT));

describe.skipIf(!runnable)('the interface in the desktop engine', () => {
  let service: RunningService;
  let shell: ChildProcess;
  let home: string;
  let browser: Browser;
  let page: Page;
  let output = '';

  beforeAll(async () => {
    mkdirSync(SHOTS, { recursive: true });
    service = await startService({ seed: 'demo', extraArgs: ['--listen', `127.0.0.1:${SERVICE_PORT}`] });
    home = mkdtempSync(join(tmpdir(), 'zelto-shell-home-'));
    const debugPort = await freePort();
    shell = spawn(SHELL_BIN, [], {
      env: {
        ...process.env,
        HOME: home,
        XDG_CONFIG_HOME: join(home, '.config'),
        XDG_DATA_HOME: join(home, '.local/share'),
        XDG_CACHE_HOME: join(home, '.cache'),
        QT_QPA_PLATFORM: 'offscreen',
        QTWEBENGINE_DISABLE_SANDBOX: '1',
        QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    shell.stdout!.on('data', (chunk: Buffer) => (output += chunk.toString()));
    shell.stderr!.on('data', (chunk: Buffer) => (output += chunk.toString()));
    await until('the remote debugging port', async () => {
      if (shell.exitCode !== null) throw new Error(`zelto-chat exited (${shell.exitCode}):\n${output}`);
      try {
        return (await fetch(`http://127.0.0.1:${debugPort}/json/version`)).ok ? true : undefined;
      } catch {
        return undefined;
      }
    });
    browser = watchBrowser(
      await chromium.connectOverCDP(`http://127.0.0.1:${debugPort}`, { noDefaults: true }),
    );
    page = await until('the main page', () => browser.contexts()[0]?.pages()[0]);
    await page.waitForFunction(() => document.readyState === 'complete' && '__ZELTO__' in window);
  });

  afterAll(async () => {
    await browser?.close().catch(() => {});
    if (shell && shell.exitCode === null && shell.signalCode === null) {
      const exited = new Promise((resolve) => shell.once('exit', resolve));
      shell.kill('SIGTERM');
      const timer = setTimeout(() => shell.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(timer);
    }
    await service?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it('signs in inside the frame and shows the workspace, in both themes', async () => {
    expect(await page.evaluate(() => navigator.userAgent)).toMatch(/Chrome\/102\./);
    await until('the sign-in screen', async () =>
      (await page.getByRole('heading', { name: 'Sign in to Zelto Chat' }).isVisible()) ? true : undefined,
    );
    // Dark by default in the desktop; the theme colours arrive as sRGB the old engine can draw.
    expect(await page.locator('html').getAttribute('class')).toContain('dark');
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background).toMatch(/^rgb\(/);
    expect(background).not.toBe('rgba(0, 0, 0, 0)');
    for (const name of ['Minimize', 'Maximize', 'Close', 'Continue in browser']) {
      expect(await page.getByRole('button', { name }).isVisible()).toBe(true);
    }
    await page.screenshot({ path: join(SHOTS, 'shell-login-dark.png') });

    const email = 'ava@example.com';
    await page.getByRole('textbox', { name: 'Email' }).fill(email);
    await page.getByRole('button', { name: 'Continue with email' }).click();
    await until('the code step', async () =>
      (await page.getByText('Check your email').isVisible()) ? true : undefined,
    );
    const mails = (await (
      await fetch(`${service.baseUrl}/api/v1/dev/mailbox?email=${encodeURIComponent(email)}`)
    ).json()) as { otp: string; purpose: string }[];
    await page.getByLabel('One-time code').fill(mails.find((mail) => mail.purpose === 'login')!.otp);
    await page.getByRole('button', { name: 'Verify and continue' }).click();

    await until('the workspace', async () => (/\/chat\/./.test(page.url()) ? true : undefined));
    const sidebar = page.locator('aside').first();
    await until('the sidebar', async () =>
      (await sidebar.getByRole('button', { name: 'Acme Inc.' }).isVisible()) ? true : undefined,
    );
    expect(await page.getByText('Search messages…').isVisible()).toBe(true);
    expect(await sidebar.getByRole('link', { name: /general/ }).isVisible()).toBe(true);
    await page.screenshot({ path: join(SHOTS, 'shell-workspace-dark.png') });

    await page.getByRole('button', { name: 'Switch to light mode' }).first().click();
    await until('the light theme', async () =>
      (await page.locator('html').getAttribute('class'))?.includes('light') ? true : undefined,
    );
    await page.screenshot({ path: join(SHOTS, 'shell-workspace-light.png') });
  });

  it('opens the demo slate from its card and types in it, and the service passes the text on', async () => {
    const sidebar = page.locator('aside').first();
    await sidebar.getByRole('link', { name: /engineering/ }).click();
    const card = page.locator('[data-slate-card]').last();
    await until('the slate card', async () => ((await card.isVisible()) ? true : undefined));
    const sessionId = (await card.getAttribute('data-slate-card'))!;
    await card.click();
    await until('the synced slate', async () =>
      (await page.locator('.cm-content').isVisible()) &&
      (await page
        .getByRole('status')
        .filter({ hasText: /Connecting…|Offline/ })
        .count()) === 0
        ? true
        : undefined,
    );
    await page.locator('.cm-content').click();
    await page.keyboard.type('Typed in the desktop app.');
    await page.screenshot({ path: join(SHOTS, 'shell-slate-light.png') });

    // Another client of the slate, running the same provider, receives it through the service.
    const { access_token: token } = await signInWithMailbox(service.baseUrl, 'ava@example.com');
    const orgs = await (
      await fetch(`${service.baseUrl}/api/v1/organizations`, {
        headers: { authorization: `Bearer ${token}` },
      })
    ).json();
    const doc = new Y.Doc();
    const reader = new SlateSyncProvider(
      (t) =>
        `${service.baseUrl.replace('http', 'ws')}/api/v1/organizations/${(orgs as { id: string }[])[0]!.id}/code-sessions/${sessionId}/ws?token=${t}`,
      token,
      doc,
      { createSocket: (url) => new WebSocket(url) as unknown as SlateSocket },
    );
    reader.connect();
    try {
      await until('the typed text at another client', () =>
        doc.getText('content').toString().includes('Typed in the desktop app.') ? true : undefined,
      );
    } finally {
      reader.destroy();
    }
  });

  it('gives back the garbage of a busy stretch once the page is quiet, with the collector its own', async () => {
    // The engine's collector switch is the memory reducer's alone: no script of the page or of any
    // frame in it can call it.
    expect(await page.evaluate(() => typeof (window as unknown as { gc?: unknown }).gc)).toBe('undefined');
    expect(
      await page.evaluate(async () => {
        const frame = document.createElement('iframe');
        frame.srcdoc = '<p>frame</p>';
        const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
        document.body.append(frame);
        await loaded;
        const kind = typeof (frame.contentWindow as unknown as { gc?: unknown }).gc;
        frame.remove();
        return kind;
      }),
    ).toBe('undefined');
    type Heap = { memory: { usedJSHeapSize: number } };
    const used = () => page.evaluate(() => (performance as unknown as Heap).memory.usedJSHeapSize);
    const before = await used();
    // Some 30 MB of objects that live through the stretch and are garbage after it.
    await page.evaluate(() => {
      const kept: number[][] = [];
      for (let i = 0; i < 400; i++) kept.push(new Array<number>(25_000).fill(i));
      (window as unknown as { burst?: number[][] }).burst = kept;
    });
    const grown = (await used()) - before;
    expect(grown).toBeGreaterThan(20 * 2 ** 20);
    await page.evaluate(() => delete (window as unknown as { burst?: number[][] }).burst);
    await until(
      'the heap to shrink',
      async () => ((await used()) < before + grown / 2 ? true : undefined),
      90_000,
    );

    // The engine may give that back by itself; that the reducer still holds the collector shows
    // only where the garbage can go in no other way: it is made garbage inside the reducer's own
    // idle callback (the one asked for with its 10 s deadline), just before the reducer runs.
    type Burst = { burst?: number[][] };
    await page.evaluate(() => {
      const kept: number[][] = [];
      for (let i = 0; i < 400; i++) kept.push(new Array<number>(25_000).fill(i));
      (window as unknown as Burst).burst = kept;
    });
    const collection = await page.evaluate(
      () =>
        new Promise<{ before: number; after: number }>((resolve) => {
          const original = window.requestIdleCallback.bind(window);
          const heapUsed = () => (performance as unknown as Heap).memory.usedJSHeapSize;
          window.requestIdleCallback = (callback, options) => {
            if (options?.timeout !== 10_000) return original(callback, options);
            window.requestIdleCallback = original;
            return original((deadline) => {
              delete (window as unknown as Burst).burst;
              const before = heapUsed();
              callback(deadline);
              resolve({ before, after: heapUsed() });
            }, options);
          };
        }),
    );
    expect(collection.before - collection.after).toBeGreaterThan(16 * 2 ** 20);
  }, 120_000);
});
