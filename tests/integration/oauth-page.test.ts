// The authorization page in a real browser (Debian's Chromium): sign in with the e-mailed code,
// allow, and arrive at the app's loopback listener with a code that exchanges for tokens.
import { createHash, randomBytes } from 'node:crypto';
import { existsSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CHROMIUM, launchChromium } from '../support/browser';
import { SERVICE_BIN, signInWithMailbox, startService, type RunningService } from '../support/service';

describe.skipIf(!existsSync(SERVICE_BIN) || !existsSync(CHROMIUM))(
  'OAuth authorization page in a browser',
  () => {
    let service: RunningService;
    let browser: Browser;
    let listener: Server;
    let callbacks: URL[] = [];
    let port = 0;

    beforeAll(async () => {
      service = await startService();
      listener = createServer((req, res) => {
        const url = new URL(req.url!, `http://127.0.0.1:${port}`);
        if (url.pathname === '/callback') callbacks.push(url); // (the browser also asks for a favicon)
        res.end('Please return to the app.');
      });
      await new Promise<void>((r) => listener.listen(0, '127.0.0.1', r));
      port = (listener.address() as AddressInfo).port;
      browser = await launchChromium();
    }, 60_000);
    afterAll(async () => {
      await browser?.close();
      listener?.close();
      await service?.stop();
    });

    it('signs in, allows, and hands the code to the loopback address', async () => {
      const email = 'dana@example.com';
      await signInWithMailbox(service.baseUrl, email); // the account exists
      const api = `${service.baseUrl}/api/v1`;
      const { client_id } = (await (
        await fetch(`${api}/oauth/register`, {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({
            client_name: 'Zelto Chat Desktop',
            redirect_uris: ['http://127.0.0.1/callback'],
          }),
        })
      ).json()) as { client_id: string };
      const verifier = randomBytes(48).toString('base64url');
      const state = randomBytes(24).toString('base64url');
      const redirectUri = `http://127.0.0.1:${port}/callback`;
      const query = new URLSearchParams({
        response_type: 'code',
        client_id,
        redirect_uri: redirectUri,
        scope: 'zelto.read zelto.write',
        state,
        code_challenge: createHash('sha256').update(verifier).digest('base64url'),
        code_challenge_method: 'S256',
      });

      const page = await browser.newPage();
      try {
        await page.goto(`${api}/oauth/authorize?${query}`);
        await page.getByLabel('Email').fill(email);
        await page.getByRole('button', { name: 'Send code' }).click();
        await page.getByLabel('Code').waitFor();
        const mailbox = (await (await fetch(`${api}/dev/mailbox?email=${email}`)).json()) as {
          otp: string;
          purpose: string;
        }[];
        await page.getByLabel('Code').fill(mailbox.find((m) => m.purpose === 'login')!.otp);
        await page.getByRole('button', { name: 'Sign in' }).click();
        await page
          .getByRole('heading', { name: `Allow Zelto Chat Desktop to sign in as ${email}?` })
          .waitFor();
        await page.getByRole('button', { name: 'Allow' }).click();
        await page.waitForURL((u) => u.pathname === '/callback');
      } finally {
        await page.close();
      }

      expect(callbacks).toHaveLength(1);
      expect(callbacks[0].searchParams.get('state')).toBe(state);
      const token = await fetch(`${api}/oauth/token`, {
        method: 'POST',
        headers: { 'content-type': 'application/x-www-form-urlencoded' },
        body: new URLSearchParams({
          grant_type: 'authorization_code',
          code: callbacks[0].searchParams.get('code')!,
          code_verifier: verifier,
          redirect_uri: redirectUri,
          client_id,
        }),
      });
      expect(token.status).toBe(200);
      callbacks = [];
    }, 60_000); // a browser on a busy machine
  },
);
