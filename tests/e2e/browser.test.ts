// The built interface in a plain browser (Debian's Chromium) against the real local service.
//
// The interface is built once for this file into a temporary directory with an empty API base URL,
// so every service call is relative to the page's own origin; the service then serves that build
// itself (--web, with history fallback). Page, REST calls and the refresh cookie share one origin
// on a random port, and nothing depends on knowing the port before the build.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { REPO_ROOT, signInWithMailbox, startService, type RunningService } from '../support/service';
import { buildInterface } from '../support/webBuild';

const SHOTS = join(REPO_ROOT, 'test-results', 'screens');

let web: ReturnType<typeof buildInterface>;
let service: RunningService;
let browser: Browser;

beforeAll(async () => {
  web = buildInterface();
  mkdirSync(SHOTS, { recursive: true });
  service = await startService({ web: web.dir, dev: true });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  web?.remove();
});

async function newPage(theme?: 'light' | 'dark'): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  // Only a first visit starts in the given theme; the user's own choice survives reloads.
  if (theme)
    await context.addInitScript(
      (t) => localStorage.getItem('theme') ?? localStorage.setItem('theme', t),
      theme,
    );
  const page = await context.newPage();
  return { context, page };
}

async function latestCode(email: string, purpose: 'login' | 'register'): Promise<string> {
  const res = await fetch(`${service.baseUrl}/api/v1/dev/mailbox?email=${encodeURIComponent(email)}`);
  const mails = (await res.json()) as { otp: string; purpose: string }[];
  const code = mails.find((mail) => mail.purpose === purpose)?.otp;
  if (!code) throw new Error(`no ${purpose} code for ${email}`);
  return code;
}

/**
 * A number for the addresses and workspace addresses of one attempt of a test, so that the run
 * after a failed attempt does not meet what the failed one left behind.
 */
let attempts = 0;

/** Runs the registration screen's two steps for a new address. */
async function registerThroughScreen(page: Page, email: string, shot?: string): Promise<void> {
  // A link changes the address before the next screen has loaded and replaced the one before, which
  // has an "Email" box of its own.
  await poll(() => page.getByRole('heading', { name: 'Create your account' }).isVisible()).toBe(true);
  await page.getByRole('textbox', { name: 'Email' }).fill(email);
  await page.getByRole('button', { name: 'Create account' }).click();
  await poll(() => page.getByText('Verify your email').isVisible()).toBe(true);
  if (shot) await page.screenshot({ path: join(SHOTS, shot) });
  await page.getByLabel('One-time code').fill(await latestCode(email, 'register'));
  await page.getByRole('button', { name: 'Verify and continue' }).click();
}

async function api<T>(token: string, method: string, path: string, body?: unknown): Promise<T> {
  const res = await fetch(`${service.baseUrl}/api/v1${path}`, {
    method,
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
  return (await res.json()) as T;
}

/** Waits for a value in the page; generous because the machine is shared and slow at times. */
function poll<T>(probe: () => T | Promise<T>) {
  return expect.poll(probe, { timeout: 15_000, interval: 100 });
}

const pathOf = (page: Page) => new URL(page.url()).pathname + new URL(page.url()).search;

describe('browser mode against the local service', () => {
  it('registers a new user with the mailed code, creates a workspace on onboarding and shows the sidebar', async () => {
    const n = ++attempts;
    for (const theme of ['light', 'dark'] as const) {
      const { context, page } = await newPage(theme);
      await page.goto(`${service.baseUrl}/register`);
      await poll(() => page.getByRole('heading', { name: 'Create your account' }).isVisible()).toBe(true);
      await page.screenshot({ path: join(SHOTS, `register-${theme}.png`) });

      await registerThroughScreen(page, `founder-${theme}${n}@example.com`, `register-code-${theme}.png`);
      await poll(() => pathOf(page)).toBe('/onboarding');
      await poll(() => page.getByRole('heading', { name: 'Choose a workspace' }).isVisible()).toBe(true);
      await poll(() => page.getByText('Create your workspace').isVisible()).toBe(true);
      await page.screenshot({ path: join(SHOTS, `onboarding-${theme}.png`) });

      const name = `${theme === 'light' ? 'Acme Inc.' : 'Night Owls'}${n > 1 ? ` ${n}` : ''}`;
      await page.getByPlaceholder('Acme Inc.').fill(name);
      await page.getByRole('button', { name: 'Create workspace' }).click();
      await poll(() => pathOf(page)).toMatch(/^\/chat/);
      const sidebar = page.locator('aside').first();
      await poll(() => sidebar.getByRole('button', { name: name }).isVisible()).toBe(true);
      for (const text of [
        'Drafts & sent',
        'Pinned',
        'Directory',
        'Channels',
        'Direct messages',
        'Browse all channels',
      ]) {
        expect(await sidebar.getByText(text, { exact: true }).first().isVisible()).toBe(true);
      }
      await page.waitForTimeout(300); // let the toast settle for the picture
      await page.screenshot({ path: join(SHOTS, `workspace-${theme}.png`) });

      // The owner may invite: the switcher offers it.
      await sidebar.getByRole('button', { name: name }).click();
      await poll(() => page.getByRole('menuitem', { name: 'Invite people' }).isVisible()).toBe(true);
      await page.getByRole('menuitem', { name: 'Invite people' }).click();
      await poll(() =>
        page.getByRole('dialog').getByText('Send an email invitation to join this workspace.').isVisible(),
      ).toBe(true);
      await page.screenshot({ path: join(SHOTS, `invite-dialog-${theme}.png`) });
      await context.close();
    }
  });

  it('takes a signed-out invitee through sign-in (by way of registration) and back to the invitation', async () => {
    const n = ++attempts;
    const invitee = `invitee${n}@example.com`;
    const owner = await signInWithMailbox(service.baseUrl, `owner${n}@example.com`);
    const org = await api<{ id: string }>(owner.access_token, 'POST', '/organizations', {
      name: 'Invite Co',
      slug: `invite-co-${n}`,
    });
    const roles = await api<{ id: string; name: string }[]>(
      owner.access_token,
      'GET',
      `/organizations/${org.id}/roles`,
    );
    const member = roles.find((role) => role.name.toLowerCase() === 'member')!;
    const invitation = await api<{ token: string }>(
      owner.access_token,
      'POST',
      `/organizations/${org.id}/invitations`,
      {
        email: invitee,
        role_id: member.id,
      },
    );

    const { context, page } = await newPage('light');
    await page.goto(`${service.baseUrl}/invite/${invitation.token}`);
    const invitePath = `/invite/${invitation.token}`;
    await poll(() => pathOf(page)).toBe(`/login?redirect=${encodeURIComponent(invitePath)}`);
    await page.screenshot({ path: join(SHOTS, 'login-light.png') });

    await page.getByRole('link', { name: 'Create an account' }).click();
    await poll(() => pathOf(page)).toBe(`/register?redirect=${encodeURIComponent(invitePath)}`);
    await registerThroughScreen(page, invitee);
    await poll(() => pathOf(page)).toMatch(/^\/chat/);
    await poll(() =>
      page.locator('aside').first().getByRole('button', { name: 'Invite Co' }).isVisible(),
    ).toBe(true);
    await context.close();
  });

  it('replaces "/" and unknown paths by /chat (no history entry of their own), and signed out by /login', async () => {
    const { context, page } = await newPage();
    await page.goto(`${service.baseUrl}/`);
    await poll(() => pathOf(page)).toBe('/login');
    await page.goto(`${service.baseUrl}/no/such/page`);
    await poll(() => pathOf(page)).toBe('/login');

    const n = ++attempts;
    const tokens = await signInWithMailbox(service.baseUrl, `wanderer${n}@example.com`);
    await api(tokens.access_token, 'POST', '/organizations', { name: 'Wander', slug: `wander-${n}` });
    await page.evaluate((token) => localStorage.setItem('access_token', token), tokens.access_token);
    for (const start of ['/', '/no/such/page']) {
      await page.goto(`${service.baseUrl}/chat/drafts`);
      await poll(() => page.getByRole('heading', { name: 'Drafts & sent' }).isVisible()).toBe(true);
      await page.goto(`${service.baseUrl}${start}`);
      await poll(() => pathOf(page)).toMatch(/^\/chat/);
      // Back leads to the page before, not to the address that was replaced.
      await page.goBack();
      await poll(() => pathOf(page)).toBe('/chat/drafts');
    }
    await context.close();
  });

  it('keeps the theme chosen with the toggle across a reload', async () => {
    const { context, page } = await newPage('light');
    await page.goto(`${service.baseUrl}/login`);
    const html = page.locator('html');
    await poll(() => html.getAttribute('class')).toContain('light');
    await page.getByRole('button', { name: 'Switch to dark mode' }).click();
    await poll(() => html.getAttribute('class')).toContain('dark');
    await context.clearCookies();
    await page.reload();
    await poll(() => html.getAttribute('class')).toContain('dark');
    expect(await page.evaluate(() => localStorage.getItem('theme'))).toBe('dark');
    await page.screenshot({ path: join(SHOTS, 'login-dark.png') });
    await page.getByRole('button', { name: 'Switch to light mode' }).click();
    await page.reload();
    await poll(() => html.getAttribute('class')).toContain('light');
    await context.close();
  });
});

// The page as the desktop shell hosts it, with a stand-in bridge that records every command: the
// frame, the desktop variants of the screens and the bridge calls made at start. (The real shell
// is driven by the shell's own end-to-end tests.)
interface BridgeLog {
  calls: [string, Record<string, unknown>][];
}

async function newDesktopPage(): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>;
    const log: BridgeLog = { calls: [] };
    const callbacks = new Map<number, (message: unknown) => void>();
    let nextId = 1;
    w.__bridgeLog = log;
    w.__maximized = false;
    w.__fire = (event: string, payload: unknown) => {
      for (const [id, callback] of callbacks) callback({ event, id, payload });
    };
    w.__ZELTO__ = {
      label: 'main',
      credentials: {},
      registerCallback(callback: (message: unknown) => void) {
        const id = nextId++;
        callbacks.set(id, callback);
        return id;
      },
      unregisterCallback(id: number) {
        callbacks.delete(id);
      },
      invoke(command: string, args: Record<string, unknown> = {}) {
        log.calls.push([command, args]);
        if (command === 'plugin:window|is_maximized') return Promise.resolve(w.__maximized);
        if (command === 'plugin:event|listen') return Promise.resolve(99);
        // A shell without the loopback listener, as the bridge answers for a missing module.
        if (command === 'plugin:oauth|start') return Promise.reject('plugin oauth not found');
        return Promise.resolve(null);
      },
    };
  });
  const page = await context.newPage();
  return { context, page };
}

const bridgeCalls = (page: Page) =>
  page.evaluate(() => (window as unknown as { __bridgeLog: BridgeLog }).__bridgeLog.calls);

describe('desktop mode (bridge present)', () => {
  it('frames the window, calls the window commands, and shows the desktop sign-in', async () => {
    const { context, page } = await newDesktopPage();
    await page.goto(`${service.baseUrl}/login`);
    await poll(() => page.getByRole('heading', { name: 'Sign in to Zelto Chat' }).isVisible()).toBe(true);

    // Dark by default inside the desktop; the run-in-background choice and the window state are asked for at start.
    expect(await page.locator('html').getAttribute('class')).toContain('dark');
    await poll(async () => (await bridgeCalls(page)).map(([c]) => c)).toContain('plugin:window|is_maximized');
    const calls = await bridgeCalls(page);
    expect(calls).toContainEqual(['set_run_in_background', { value: true }]);
    expect(calls.find(([c]) => c === 'plugin:event|listen')?.[1]).toMatchObject({ event: 'zelto://resized' });
    expect(await page.locator('[data-drag-region="true"]').count()).toBeGreaterThanOrEqual(3);
    expect(await page.getByText('Search messages…').count()).toBe(0); // signed out: no search

    await page.getByRole('button', { name: 'Minimize' }).click();
    await page.getByRole('button', { name: 'Maximize' }).click();
    await page.getByRole('button', { name: 'Close' }).click();
    const windowCalls = (await bridgeCalls(page)).filter(([c]) => /minimize|toggle_maximize|\|close/.test(c));
    expect(windowCalls).toEqual([
      ['plugin:window|minimize', { label: 'main' }],
      ['plugin:window|toggle_maximize', { label: 'main' }],
      ['plugin:window|close', { label: 'main' }],
    ]);

    // After a resize the frame asks again and shows "Restore".
    await page.evaluate(() => {
      const w = window as unknown as { __maximized: boolean; __fire: (e: string, p: unknown) => void };
      w.__maximized = true;
      w.__fire('zelto://resized', { width: 1920, height: 1080 });
    });
    await poll(() => page.getByRole('button', { name: 'Restore' }).isVisible()).toBe(true);

    // Desktop sign-in: the browser button, no Google or GitHub, and the e-mail form without focus.
    expect(await page.getByRole('button', { name: 'GitHub' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Google' }).count()).toBe(0);
    expect(await page.getByText('or use your email').isVisible()).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('type'))).not.toBe('email');
    await page.screenshot({ path: join(SHOTS, 'desktop-login-dark.png') });
    await page.getByRole('button', { name: 'Continue in browser' }).click();
    await poll(() =>
      page
        .getByText(/^Browser sign-in isn't available in this desktop build — rebuild\/restart the app/)
        .isVisible(),
    ).toBe(true);

    await page.getByRole('link', { name: 'Create an account' }).click();
    await poll(() =>
      page
        .getByText("We'll open your browser to finish setting up — then you're signed in here automatically.")
        .isVisible(),
    ).toBe(true);
    expect(await page.getByRole('button', { name: 'Create account' }).count()).toBe(0);
    await context.close();
  });

  it('signs in by code inside the frame and offers the message search once a workspace is active', async () => {
    const { context, page } = await newDesktopPage();
    const n = ++attempts;
    const email = `desk${n}@example.com`;
    const tokens = await signInWithMailbox(service.baseUrl, email);
    await api(tokens.access_token, 'POST', '/organizations', { name: 'Desk Co', slug: `desk-co-${n}` });

    await page.goto(`${service.baseUrl}/login`);
    await page.getByRole('textbox', { name: 'Email' }).fill(email);
    await page.getByRole('button', { name: 'Continue with email' }).click();
    await poll(() => page.getByText('Check your email').isVisible()).toBe(true);
    await page.getByLabel('One-time code').fill(await latestCode(email, 'login'));
    await page.getByRole('button', { name: 'Verify and continue' }).click();
    await poll(() => pathOf(page)).toMatch(/^\/chat/);
    await poll(() => page.getByText('Search messages…').isVisible()).toBe(true);
    // The tokens went to the credential store, not to the page's storage.
    expect(
      (await bridgeCalls(page)).some(([c, a]) => c === 'plugin:credentials|set' && a.key === 'access_token'),
    ).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('access_token'))).toBeNull();
    await page.screenshot({ path: join(SHOTS, 'desktop-workspace-dark.png') });
    await page.getByRole('button', { name: 'Switch to light mode' }).first().click();
    await page.screenshot({ path: join(SHOTS, 'desktop-workspace-light.png') });
    await context.close();
  });
});
