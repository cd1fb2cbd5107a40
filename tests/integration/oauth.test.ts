// The OAuth server of the desktop sign-in against the real service: registration, the
// authorization page with PKCE and a loopback redirect, and the single-use code exchange.
import { createHash, randomBytes } from 'node:crypto';
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SERVICE_BIN, signInWithMailbox, startService, type RunningService } from '../support/service';

const b64url = (b: Buffer) => b.toString('base64url');

/** Cookies kept between requests, as a browser would. */
class Jar {
  private cookies = new Map<string, string>();
  take(res: Response) {
    for (const c of res.headers.getSetCookie()) {
      const [pair] = c.split(';');
      const i = pair.indexOf('=');
      const value = pair.slice(i + 1);
      if (/max-age=0/i.test(c)) this.cookies.delete(pair.slice(0, i));
      else this.cookies.set(pair.slice(0, i), value);
    }
    return res;
  }
  header() {
    return [...this.cookies].map(([k, v]) => `${k}=${v}`).join('; ');
  }
}

describe.skipIf(!existsSync(SERVICE_BIN))('OAuth server for the desktop sign-in', () => {
  let service: RunningService;
  let base: string;
  let clientId: string;
  const jar = new Jar();
  const redirectUri = 'http://127.0.0.1:53682/callback';

  const register = (body: unknown) =>
    fetch(`${base}/register`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
  const desktopClient = {
    client_name: 'Zelto Chat Desktop',
    redirect_uris: ['http://localhost/callback', 'http://127.0.0.1/callback'],
    grant_types: ['authorization_code', 'refresh_token'],
    scope: 'zelto.read zelto.write',
  };
  const authorizeQuery = (over: Record<string, string> = {}) => {
    const verifier = b64url(randomBytes(48));
    const params = {
      response_type: 'code',
      client_id: clientId,
      redirect_uri: redirectUri,
      scope: 'zelto.read zelto.write',
      state: b64url(randomBytes(24)),
      code_challenge: b64url(createHash('sha256').update(verifier).digest()),
      code_challenge_method: 'S256',
      ...over,
    };
    return { verifier, params };
  };
  const getPage = async (params: Record<string, string>) =>
    jar.take(
      await fetch(`${base}/authorize?${new URLSearchParams(params)}`, {
        headers: { cookie: jar.header() },
        redirect: 'manual',
      }),
    );
  const hiddenCsrf = (html: string) => /name="csrf" value="([^"]+)"/.exec(html)![1];
  const decide = async (params: Record<string, string>, action: string, csrf: string) =>
    jar.take(
      await fetch(`${base}/authorize`, {
        method: 'POST',
        headers: { 'content-type': 'application/x-www-form-urlencoded', cookie: jar.header() },
        body: new URLSearchParams({ ...params, csrf, action }),
        redirect: 'manual',
      }),
    );
  /** Runs the page through to "Allow" and answers the code sent to the loopback address. */
  const authorizeAndAllow = async (params: Record<string, string>) => {
    const page = await getPage(params);
    const res = await decide(params, 'allow', hiddenCsrf(await page.text()));
    expect(res.status).toBe(303);
    const location = new URL(res.headers.get('location')!);
    expect(`${location.origin}${location.pathname}`).toBe(redirectUri);
    expect(location.searchParams.get('state')).toBe(params.state);
    return location.searchParams.get('code')!;
  };
  const exchange = (fields: Record<string, string>) =>
    fetch(`${base}/token`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ grant_type: 'authorization_code', ...fields }),
    });

  beforeAll(async () => {
    service = await startService();
    base = `${service.baseUrl}/api/v1/oauth`;
  });
  afterAll(() => service?.stop());

  it('registers public clients with loopback redirects only', async () => {
    const res = await register(desktopClient);
    expect(res.status).toBe(201);
    const body = (await res.json()) as { client_id: string; token_endpoint_auth_method: string };
    clientId = body.client_id;
    expect(body.token_endpoint_auth_method).toBe('none');
    for (const bad of [
      { ...desktopClient, redirect_uris: ['https://evil.example/callback'] },
      { ...desktopClient, redirect_uris: ['http://127.0.0.1.evil.example/callback'] },
      { ...desktopClient, redirect_uris: [] },
      { ...desktopClient, token_endpoint_auth_method: 'client_secret_basic' },
    ]) {
      expect((await register(bad)).status).toBe(400);
    }
  });

  it('never redirects for an unknown client or an unregistered address, and sends other errors back', async () => {
    for (const over of <Record<string, string>[]>[
      { client_id: 'nobody' },
      { redirect_uri: 'http://evil.example:80/callback' },
      { redirect_uri: 'http://127.0.0.1:9/other' },
    ]) {
      const res = await getPage(authorizeQuery(over).params);
      expect(res.status).toBe(400);
      expect(res.headers.get('location')).toBeNull();
    }
    const { params } = authorizeQuery({ code_challenge_method: 'plain' });
    const res = await getPage(params);
    expect(res.status).toBe(303);
    const back = new URL(res.headers.get('location')!);
    expect(back.searchParams.get('error')).toBe('invalid_request');
    expect(back.searchParams.get('state')).toBe(params.state);
  });

  it('asks a signed-out browser to sign in, then asks for consent', async () => {
    const { params } = authorizeQuery();
    const page = await getPage(params);
    expect(page.status).toBe(200);
    const html = await page.text();
    expect(html).toContain('Send code');
    expect(page.headers.get('content-security-policy')).toContain("frame-ancestors 'none'");

    const { access_token } = await signInWithMailbox(service.baseUrl, 'ann@example.com');
    const startSession = (csrf: string) =>
      fetch(`${base}/session`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', cookie: jar.header() },
        body: JSON.stringify({ access_token, csrf }),
      });
    expect((await startSession('forged-value-from-elsewhere')).status).toBe(403);
    jar.take(await startSession(hiddenCsrf(html)));

    const consent = await (await getPage(params)).text();
    expect(consent).toContain('Allow Zelto Chat Desktop to sign in as ann@example.com?');
  });

  it('takes a decision only with the token of a page shown to this browser for this request', async () => {
    const { params } = authorizeQuery();
    const attempt = (csrf: string, extraCookie = '') =>
      fetch(`${base}/authorize`, {
        method: 'POST',
        headers: {
          'content-type': 'application/x-www-form-urlencoded',
          cookie: `${jar.header()}${extraCookie}`,
        },
        body: new URLSearchParams({ ...params, csrf, action: 'allow' }),
        redirect: 'manual',
      });
    // A page on another local port can set cookies for this host too: a planted pair is worthless.
    const planted = 'planted-by-another-local-page-0123456789';
    expect((await attempt(planted, `; zelto_oauth_csrf=${planted}`)).status).toBe(403);
    // A token from a page shown to another browser (signed out) is not this browser's.
    const elsewhere = await fetch(`${base}/authorize?${new URLSearchParams(params)}`);
    expect((await attempt(hiddenCsrf(await elsewhere.text()))).status).toBe(403);
    // This browser's token for another authorization request does not carry over.
    const other = authorizeQuery();
    expect((await attempt(hiddenCsrf(await (await getPage(other.params)).text()))).status).toBe(403);
    // Its own page's token works, once.
    const own = hiddenCsrf(await (await getPage(params)).text());
    expect((await attempt(own)).status).toBe(303);
    expect((await attempt(own)).status).toBe(403);
  });

  it('exchanges a code once, for the right verifier, client and redirect only', async () => {
    const other = ((await (await register(desktopClient)).json()) as { client_id: string }).client_id;

    const a = authorizeQuery();
    const codeA = await authorizeAndAllow(a.params);
    const wrongVerifier = await exchange({
      code: codeA,
      code_verifier: b64url(randomBytes(48)),
      redirect_uri: redirectUri,
      client_id: clientId,
    });
    expect(wrongVerifier.status).toBe(400);
    expect(((await wrongVerifier.json()) as { error: string }).error).toBe('invalid_grant');
    // The failed attempt used the code up.
    expect(
      (
        await exchange({
          code: codeA,
          code_verifier: a.verifier,
          redirect_uri: redirectUri,
          client_id: clientId,
        })
      ).status,
    ).toBe(400);

    const b = authorizeQuery();
    const codeB = await authorizeAndAllow(b.params);
    expect(
      (
        await exchange({
          code: codeB,
          code_verifier: b.verifier,
          redirect_uri: redirectUri,
          client_id: other,
        })
      ).status,
    ).toBe(400);

    const c = authorizeQuery();
    const codeC = await authorizeAndAllow(c.params);
    expect(
      (
        await exchange({
          code: codeC,
          code_verifier: c.verifier,
          redirect_uri: 'http://127.0.0.1:1/callback',
          client_id: clientId,
        })
      ).status,
    ).toBe(400);

    const d = authorizeQuery();
    const codeD = await authorizeAndAllow(d.params);
    const ok = await exchange({
      code: codeD,
      code_verifier: d.verifier,
      redirect_uri: redirectUri,
      client_id: clientId,
    });
    expect(ok.status).toBe(200);
    const tokens = (await ok.json()) as { access_token: string; refresh_token: string };
    const me = await fetch(`${service.baseUrl}/api/v1/users/me`, {
      headers: { authorization: `Bearer ${tokens.access_token}` },
    });
    expect(((await me.json()) as { email: string }).email).toBe('ann@example.com');
    // The refresh token is an ordinary one.
    const refreshed = await fetch(`${service.baseUrl}/api/v1/auth/refresh`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ refresh_token: tokens.refresh_token }),
    });
    expect(refreshed.status).toBe(200);
    expect(
      (
        await exchange({
          code: codeD,
          code_verifier: d.verifier,
          redirect_uri: redirectUri,
          client_id: clientId,
        })
      ).status,
    ).toBe(400);
  });

  it('takes back a desktop client id this service no longer knows (its data was reset)', async () => {
    const forgotten = '0192f1c4-7d3a-7b2e-9c41-5f6e7a8b9c0d';
    const { verifier, params } = authorizeQuery({ client_id: forgotten });
    const code = await authorizeAndAllow(params);
    const res = await exchange({
      code,
      code_verifier: verifier,
      redirect_uri: redirectUri,
      client_id: forgotten,
    });
    expect(res.status).toBe(200);
    // Anything else unknown still gets the error page and no redirect.
    expect((await getPage(authorizeQuery({ client_id: 'not-an-issued-id' }).params)).status).toBe(400);
  });

  it('sends "Cancel" back as access_denied and refuses a decision without the page’s token', async () => {
    const { params } = authorizeQuery();
    const page = await getPage(params);
    const cancel = await decide(params, 'cancel', hiddenCsrf(await page.text()));
    const back = new URL(cancel.headers.get('location')!);
    expect(back.searchParams.get('error')).toBe('access_denied');
    expect(back.searchParams.get('state')).toBe(params.state);
    expect((await decide(params, 'allow', 'guessed-token-value-xxxxxxxx')).status).toBe(403);
  });
});
