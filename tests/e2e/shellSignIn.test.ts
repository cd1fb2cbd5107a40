// "Continue in browser" in the desktop app end to end: the session's default browser is a stand-in
// that writes the address down, and the test opens that address in Debian's Chromium, which signs
// in on the service's authorization page with the dev mailbox code. The redirect reaches the app's
// loopback listener and the app ends signed in.
//
// The interface compiled into the app calls the service at 127.0.0.1:8787, so the service runs
// there; when the port is taken (a `make run` in progress, say) the file is skipped.
import { existsSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CHROMIUM, launchChromium } from '../support/browser';
import {
  SHELL_BIN,
  closeApp,
  endSession,
  launchApp,
  openedAddresses,
  portIsFree,
  secretLookup,
  startSession,
  type RunningApp,
  type Session,
} from '../support/shell';
import { until } from '../support/wait';
import { startService, type RunningService } from '../support/service';

const SERVICE_PORT = 8787;
const runnable = existsSync(SHELL_BIN) && existsSync(CHROMIUM) && (await portIsFree(SERVICE_PORT));

describe.skipIf(!runnable)('desktop sign-in through the browser', () => {
  let service: RunningService;
  let session: Session;
  let app: RunningApp;
  let browser: Browser;

  beforeAll(async () => {
    service = await startService({ seed: 'demo', extraArgs: ['--listen', `127.0.0.1:${SERVICE_PORT}`] });
    session = await startSession({ tray: false });
    app = await launchApp(session);
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
    if (app) await closeApp(app);
    await endSession(session);
    await service?.stop();
  });

  /** Presses "Continue in browser" and answers the address the app asked the browser to open. */
  async function continueInBrowser(): Promise<URL> {
    const before = openedAddresses(session).length;
    await app.page.getByRole('button', { name: 'Continue in browser' }).click();
    return new URL(await until('the browser to be opened', () => openedAddresses(session)[before]));
  }

  /** Signs in on the service's authorization page in Chromium until the redirect reaches the app. */
  async function signInInBrowser(authorize: URL): Promise<void> {
    const email = 'ava@example.com';
    const page = await browser.newPage();
    try {
      await page.goto(authorize.toString());
      await page.getByLabel('Email').fill(email);
      await page.getByRole('button', { name: 'Send code' }).click();
      await page.getByLabel('Code').waitFor();
      const mailbox = (await (
        await fetch(`${service.baseUrl}/api/v1/dev/mailbox?email=${encodeURIComponent(email)}`)
      ).json()) as { otp: string; purpose: string }[];
      await page.getByLabel('Code').fill(mailbox.filter((m) => m.purpose === 'login').at(-1)!.otp);
      await page.getByRole('button', { name: 'Sign in' }).click();
      await page.getByRole('button', { name: 'Allow' }).click();
      await page.getByText('Please return to the app.').waitFor();
      expect(new URL(page.url()).pathname).toBe('/callback');
    } finally {
      await page.close();
    }
  }

  it('refuses a forged redirect and still signs in with the browser, ending in the workspace', async () => {
    await app.page.getByRole('heading', { name: 'Sign in to Zelto Chat' }).waitFor({ timeout: 60_000 });
    const authorize = await continueInBrowser();
    expect(authorize.pathname).toBe('/api/v1/oauth/authorize');
    const redirectUri = authorize.searchParams.get('redirect_uri')!;
    expect(redirectUri).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/callback$/);
    expect(await app.page.getByText('Waiting for your browser…').isVisible()).toBe(true);

    // Any page on this machine can find the listener's port and send the browser there: without the
    // sign-in's state its redirect is refused, neither ending the sign-in nor showing its words.
    const forged = `${redirectUri}?error=access_denied&error_description=Forged%20words&state=forged`;
    expect((await fetch(forged)).status).toBe(400);
    expect(
      (await fetch(`${new URL(redirectUri).origin}/cb`, { headers: { 'Full-Url': forged } })).status,
    ).toBe(400);
    const page = await browser.newPage();
    try {
      expect((await page.goto(`${redirectUri}?code=forged&state=forged`))!.status()).toBe(400);
      expect(await page.textContent('body')).toContain('not the sign-in the app is waiting for');
    } finally {
      await page.close();
    }
    expect(await app.page.getByText('Forged words').count()).toBe(0);
    expect(await app.page.getByText('Sign-in could not be verified. Try again.').count()).toBe(0);
    expect(await app.page.getByText('Waiting for your browser…').isVisible()).toBe(true);

    await signInInBrowser(authorize);
    await until(
      'the workspace',
      () => (/\/chat(\/|$)/.test(new URL(app.page.url()).pathname) ? true : undefined),
      60_000,
    );
    expect(secretLookup(session, 'access_token')).toBeTruthy();
    expect(secretLookup(session, 'refresh_token')).toBeTruthy();
    // The listener has gone with the flow.
    await expect(fetch(redirectUri)).rejects.toThrow();
  });
});
