import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { DESKTOP_OAUTH_CLIENT_ID_KEY } from '../../core/config';
import { currentAccessToken, currentRefreshToken } from '../../core/sessionTokens';
import { memoryTokenStore, setTokenStore } from '../../core/tokenStore';
import { codeChallenge, desktopBrowserSignIn } from './loopbackSignIn';
import { installTestBridge, type TestBridge } from './testBridge';

const API = 'http://127.0.0.1:8787/api/v1';
const PORT = 53123;

const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterAll(() => server.close());
afterEach(() => {
  server.resetHandlers();
  vi.useRealTimers();
  vi.restoreAllMocks();
});
beforeEach(() => {
  localStorage.clear();
  setTokenStore(memoryTokenStore());
  vi.spyOn(console, 'info').mockImplementation(() => {});
});

interface Service {
  registrations: unknown[];
  tokenForms: URLSearchParams[];
}

/** The service's OAuth server: registration and token answers as given. */
function service({
  register = () => HttpResponse.json({ client_id: 'client-1' }, { status: 201 }),
  token = () => HttpResponse.json({ access_token: 'access-1', refresh_token: 'refresh-1' }),
}: {
  register?: () => Response;
  token?: () => Response;
} = {}): Service {
  const seen: Service = { registrations: [], tokenForms: [] };
  server.use(
    http.post(`${API}/oauth/register`, async ({ request }) => {
      seen.registrations.push(await request.json());
      return register();
    }),
    http.post(`${API}/oauth/token`, async ({ request }) => {
      seen.tokenForms.push(new URLSearchParams(await request.text()));
      return token();
    }),
  );
  return seen;
}

/** The shell with a browser that, once opened, comes back with `redirect(authorizeUrl)`. */
function shell(redirect: ((authorize: URL) => string) | null, start: () => unknown = () => PORT): TestBridge {
  const bridge: TestBridge = installTestBridge({
    'plugin:oauth|start': start,
    'plugin:oauth|cancel': () => {
      throw 'Connection refused: nothing listens on port';
    },
    'plugin:opener|open_url': (args) => {
      const authorize = new URL(String(args.url));
      if (redirect) setTimeout(() => bridge.emit('oauth://url', redirect(authorize)), 0);
      return null;
    },
  });
  return bridge;
}

const back = (query: string) => () => `http://127.0.0.1:${PORT}/callback?${query}`;
/** A redirect with `query` and the sign-in's own state. */
const backWithState = (query: string) => (authorize: URL) =>
  `http://127.0.0.1:${PORT}/callback?${query}&state=${authorize.searchParams.get('state')}`;
const signedIn = (authorize: URL) =>
  `http://127.0.0.1:${PORT}/callback?code=c0de&state=${authorize.searchParams.get('state')}`;

describe('desktop browser sign-in', () => {
  it('registers once, signs in with PKCE and a state, stores the tokens and closes the listener', async () => {
    const seen = service();
    const bridge = shell(signedIn);

    await expect(desktopBrowserSignIn()).resolves.toEqual({
      access_token: 'access-1',
      refresh_token: 'refresh-1',
    });
    expect(seen.registrations).toEqual([
      {
        client_name: 'Zelto Chat Desktop',
        redirect_uris: ['http://localhost/callback', 'http://127.0.0.1/callback'],
        grant_types: ['authorization_code', 'refresh_token'],
        scope: 'zelto.read zelto.write',
      },
    ]);
    expect(localStorage.getItem(DESKTOP_OAUTH_CLIENT_ID_KEY)).toBe('client-1');
    const authorize = new URL(String(bridge.called('plugin:opener|open_url')[0]!.url));
    // The listener is told the state, so it hands over no other redirect.
    expect(bridge.called('plugin:oauth|start')).toEqual([{ state: authorize.searchParams.get('state') }]);
    expect(authorize.origin + authorize.pathname).toBe(`${API}/oauth/authorize`);
    expect([...authorize.searchParams.keys()]).toEqual([
      'response_type',
      'client_id',
      'redirect_uri',
      'scope',
      'state',
      'code_challenge',
      'code_challenge_method',
    ]);
    expect(authorize.searchParams.get('redirect_uri')).toBe(`http://127.0.0.1:${PORT}/callback`);
    expect(authorize.searchParams.get('state')).toMatch(/^[A-Za-z0-9_-]{32}$/);
    expect(authorize.search).toContain('scope=zelto.read%20zelto.write');

    const form = seen.tokenForms[0]!;
    expect([...form.keys()]).toEqual(['grant_type', 'code', 'code_verifier', 'redirect_uri', 'client_id']);
    expect(form.get('code')).toBe('c0de');
    expect(form.get('redirect_uri')).toBe(authorize.searchParams.get('redirect_uri'));
    expect(form.get('code_verifier')).toMatch(/^[A-Za-z0-9_-]{64}$/);
    expect(await codeChallenge(form.get('code_verifier')!)).toBe(
      authorize.searchParams.get('code_challenge'),
    );

    expect(currentAccessToken()).toBe('access-1');
    expect(currentRefreshToken()).toBe('refresh-1');
    expect(bridge.called('plugin:oauth|cancel')).toEqual([{ port: PORT }]);
    expect(bridge.called('plugin:event|unlisten')).toHaveLength(1);

    // The second sign-in uses the stored client, with a fresh state and verifier.
    await desktopBrowserSignIn();
    expect(seen.registrations).toHaveLength(1);
    const second = new URL(String(bridge.called('plugin:opener|open_url')[1]!.url));
    expect(second.searchParams.get('state')).not.toBe(authorize.searchParams.get('state'));
    expect(seen.tokenForms[1]!.get('code_verifier')).not.toBe(form.get('code_verifier'));
  });

  it('matches the S256 challenge of RFC 7636', async () => {
    expect(await codeChallenge('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk')).toBe(
      'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM',
    );
  });

  const failures: {
    name: string;
    service?: Parameters<typeof service>[0];
    redirect?: (authorize: URL) => string;
    start?: () => unknown;
    message: string | RegExp;
    clientIdKept?: boolean;
  }[] = [
    {
      name: 'registration refused',
      service: { register: () => HttpResponse.json({ detail: 'no' }, { status: 500 }) },
      message: "Couldn't register with the sign-in service.",
      clientIdKept: false,
    },
    {
      name: 'registration without a client id',
      service: { register: () => HttpResponse.json({}, { status: 201 }) },
      message: 'Sign-in service returned no client id.',
      clientIdKept: false,
    },
    {
      name: 'a shell without the listener',
      start: () => {
        throw 'plugin oauth not found';
      },
      message:
        /^Browser sign-in isn't available in this desktop build — rebuild\/restart the app \(.+\)\. \[plugin oauth not found\]$/,
    },
    {
      name: 'a listener that cannot start',
      start: () => {
        throw new Error('could not listen on 127.0.0.1: Too many open files');
      },
      message: "Couldn't start the sign-in listener: could not listen on 127.0.0.1: Too many open files",
    },
    {
      name: 'the user cancels in the browser',
      redirect: backWithState(
        'error=access_denied&error_description=The%20user%20cancelled%20the%20sign-in.',
      ),
      message: 'The user cancelled the sign-in.',
    },
    {
      name: 'an error without a description',
      redirect: backWithState('error=access_denied'),
      message: 'access_denied',
    },
    { name: 'an empty error', redirect: backWithState('error='), message: 'Authorization failed.' },
    {
      name: 'an error with another state',
      redirect: back('error=access_denied&error_description=Your%20account%20is%20locked&state=forged'),
      message: /^Sign-in could not be verified\. Try again\.$/,
    },
    {
      name: 'an error without a state',
      redirect: back('error=access_denied&error_description=Your%20account%20is%20locked'),
      message: /^Sign-in could not be verified\. Try again\.$/,
    },
    {
      name: 'another state',
      redirect: back('code=c0de&state=forged'),
      message: 'Sign-in could not be verified. Try again.',
    },
    { name: 'no state', redirect: back('code=c0de'), message: 'Sign-in could not be verified. Try again.' },
    {
      name: 'no code',
      redirect: (a) => `http://127.0.0.1:${PORT}/callback?state=${a.searchParams.get('state')}`,
      message: 'No authorization code was returned.',
    },
    {
      name: 'a token answer of 400 forgets the client',
      service: { token: () => HttpResponse.json({ error: 'invalid_grant' }, { status: 400 }) },
      message: "Couldn't complete sign-in. Try again.",
      clientIdKept: false,
    },
    {
      name: 'a token answer of 401 forgets the client',
      service: { token: () => HttpResponse.json({ error: 'invalid_client' }, { status: 401 }) },
      message: "Couldn't complete sign-in. Try again.",
      clientIdKept: false,
    },
    {
      name: 'a token answer of 500 keeps the client',
      service: { token: () => HttpResponse.json({}, { status: 500 }) },
      message: "Couldn't complete sign-in. Try again.",
    },
    {
      name: 'a token answer without a refresh token',
      service: { token: () => HttpResponse.json({ access_token: 'a', refresh_token: '' }) },
      message: 'Sign-in service returned incomplete tokens.',
    },
    {
      name: 'the service cannot be reached',
      service: { token: () => HttpResponse.error() },
      message: 'Failed to fetch',
    },
  ];

  it.each(failures)('fails with the user’s text: $name', async (c) => {
    localStorage.setItem(DESKTOP_OAUTH_CLIENT_ID_KEY, 'client-0');
    if (c.service?.register) localStorage.clear();
    service(c.service);
    const bridge = shell(c.redirect ?? signedIn, c.start);

    const failure = desktopBrowserSignIn();
    await expect(failure).rejects.toThrow(c.message);
    expect(currentAccessToken()).toBeNull();
    expect(localStorage.getItem(DESKTOP_OAUTH_CLIENT_ID_KEY) !== null).toBe(c.clientIdKept ?? true);
    const started = bridge.called('plugin:oauth|start').length > 0 && !c.start;
    expect(bridge.called('plugin:oauth|cancel')).toEqual(started ? [{ port: PORT }] : []);
  });

  it('gives up on the browser after five minutes and closes the listener', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    localStorage.setItem(DESKTOP_OAUTH_CLIENT_ID_KEY, 'client-0');
    const bridge = shell(null);
    const failure = desktopBrowserSignIn();
    failure.catch(() => {});
    // Let the flow reach the browser without moving the clock (hashing the verifier takes real time).
    const giveUp = Date.now() + 10_000;
    while (bridge.called('plugin:opener|open_url').length === 0 && Date.now() < giveUp) {
      await new Promise((resolve) => setImmediate(resolve));
    }
    expect(bridge.called('plugin:opener|open_url')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(299_999);
    expect(bridge.called('plugin:oauth|cancel')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await expect(failure).rejects.toThrow('Timed out waiting for the browser.');
    expect(bridge.called('plugin:oauth|cancel')).toEqual([{ port: PORT }]);
    expect(bridge.called('plugin:event|unlisten')).toHaveLength(1);
    // A redirect that arrives afterwards changes nothing.
    bridge.emit('oauth://url', `http://127.0.0.1:${PORT}/callback?code=late`);
    expect(currentAccessToken()).toBeNull();
  });
});
