// Signing in through the system browser inside the desktop app: the app is a public OAuth client of
// the service (registered once, PKCE S256), the browser signs in on the service's authorization
// page, and its redirect comes back to a one-shot listener the shell runs on 127.0.0.1. Loaded on
// first use.

import { invoke, invokeQuietly, listen } from '../../core/bridge';
import { DESKTOP_OAUTH_CLIENT_ID_KEY, restBaseUrl } from '../../core/config';
import { fetchTextWithTimeout } from '../../core/fetchWithTimeout';
import { readStored, removeStored, writeStored } from '../../core/keyValueStore';
import { openExternal } from '../../core/openExternal';
import { saveTokens } from '../../core/sessionTokens';
import type { BrowserSignInTokens } from './browserSignIn';

export const OAUTH_SCOPE = 'zelto.read zelto.write';
export const CALLBACK_PATH = '/callback';
export const CLIENT_NAME = 'Zelto Chat Desktop';
export const BROWSER_WAIT_MS = 300_000;
export const OAUTH_URL_EVENT = 'oauth://url';

const UNAVAILABLE_WORDS = /not found|not allowed|unknown|plugin|forbidden/i;

function log(...parts: unknown[]): void {
  console.info('[desktop-auth]', ...parts);
}

/** Base64 of the bytes with "+" → "-", "/" → "_" and no "=" padding. */
export function base64Url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function randomBase64Url(length: number): string {
  const bytes = new Uint8Array(length);
  crypto.getRandomValues(bytes);
  return base64Url(bytes);
}

/** The PKCE S256 challenge of a code verifier. */
export async function codeChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64Url(new Uint8Array(digest));
}

function messageOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return typeof failure === 'string' ? failure : String(failure);
}

function parseJson(text: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** Calls to the service's OAuth server: no bearer token, no cookies, no refresh. */
function post(path: string, contentType: string, body: string) {
  return fetchTextWithTimeout(`${restBaseUrl()}/oauth${path}`, {
    method: 'POST',
    credentials: 'omit',
    headers: { 'content-type': contentType, accept: 'application/json' },
    body,
  });
}

/** The stored client id, or a new registration (stored for the next sign-ins). */
export async function loadOrRegisterClient(): Promise<string> {
  const stored = readStored(DESKTOP_OAUTH_CLIENT_ID_KEY);
  if (stored) return stored;
  const { response, text } = await post(
    '/register',
    'application/json',
    JSON.stringify({
      client_name: CLIENT_NAME,
      redirect_uris: [`http://localhost${CALLBACK_PATH}`, `http://127.0.0.1${CALLBACK_PATH}`],
      grant_types: ['authorization_code', 'refresh_token'],
      scope: OAUTH_SCOPE,
    }),
  );
  if (!response.ok) throw new Error("Couldn't register with the sign-in service.");
  const clientId = nonEmptyText(parseJson(text).client_id);
  if (!clientId) throw new Error('Sign-in service returned no client id.');
  writeStored(DESKTOP_OAUTH_CLIENT_ID_KEY, clientId);
  return clientId;
}

/** The shell's listener hands over only a redirect that carries `state`. */
async function startListener(state: string): Promise<number> {
  try {
    return await invoke<number>('plugin:oauth|start', { state });
  } catch (failure) {
    const message = messageOf(failure);
    if (UNAVAILABLE_WORDS.test(message)) {
      throw new Error(
        `Browser sign-in isn't available in this desktop build — rebuild/restart the app (its sign-in listener is missing). [${message}]`,
      );
    }
    throw new Error(`Couldn't start the sign-in listener: ${message}`);
  }
}

function authorizeUrl(params: [string, string][]): string {
  const query = params.map(([key, value]) => `${key}=${encodeURIComponent(value)}`).join('&');
  return `${restBaseUrl()}/oauth/authorize?${query}`;
}

/**
 * The browser's redirect: its code when it carries one with the expected state; else a failure.
 * The state comes first: a redirect without it was not made for this sign-in, and its error text is
 * not shown.
 */
function codeFrom(redirect: string, state: string): string {
  const query = new URL(redirect).searchParams;
  if (query.get('state') !== state) throw new Error('Sign-in could not be verified. Try again.');
  if (query.has('error')) {
    throw new Error(query.get('error_description') || query.get('error') || 'Authorization failed.');
  }
  const code = query.get('code');
  if (!code) throw new Error('No authorization code was returned.');
  return code;
}

/** Runs the whole sign-in; resolves once the tokens are stored. Failures carry the user's text. */
export async function desktopBrowserSignIn(): Promise<BrowserSignInTokens> {
  log('registering / loading client…');
  const clientId = await loadOrRegisterClient();
  const verifier = randomBase64Url(48);
  const challenge = await codeChallenge(verifier);
  const state = randomBase64Url(24);

  log('starting loopback listener…');
  const port = await startListener(state);
  log('listener on port', port);
  const redirectUri = `http://127.0.0.1:${port}${CALLBACK_PATH}`;

  let timer: ReturnType<typeof setTimeout> | undefined;
  let unlisten: (() => void) | null = null;
  let finished = false;
  try {
    const redirect = new Promise<string>((resolve, reject) => {
      timer = setTimeout(() => reject(new Error('Timed out waiting for the browser.')), BROWSER_WAIT_MS);
      void listen<string>(OAUTH_URL_EVENT, (event) => resolve(event.payload)).then((stop) => {
        if (finished) stop();
        else unlisten = stop;
      });
    });

    log('opening browser →', `${restBaseUrl()}/oauth/authorize`);
    await openExternal(
      authorizeUrl([
        ['response_type', 'code'],
        ['client_id', clientId],
        ['redirect_uri', redirectUri],
        ['scope', OAUTH_SCOPE],
        ['state', state],
        ['code_challenge', challenge],
        ['code_challenge_method', 'S256'],
      ]),
    );

    const url = await redirect;
    log('callback received');
    const code = codeFrom(url, state);

    log('exchanging code for tokens…');
    const form = new URLSearchParams([
      ['grant_type', 'authorization_code'],
      ['code', code],
      ['code_verifier', verifier],
      ['redirect_uri', redirectUri],
      ['client_id', clientId],
    ]);
    const { response, text } = await post('/token', 'application/x-www-form-urlencoded', form.toString());
    log('token endpoint status', response.status);
    // The service no longer knows this client: register again next time.
    if (response.status === 400 || response.status === 401) removeStored(DESKTOP_OAUTH_CLIENT_ID_KEY);
    if (!response.ok) throw new Error("Couldn't complete sign-in. Try again.");

    const answer = parseJson(text);
    const accessToken = nonEmptyText(answer.access_token);
    const refreshToken = nonEmptyText(answer.refresh_token);
    if (!accessToken || !refreshToken) throw new Error('Sign-in service returned incomplete tokens.');
    saveTokens(accessToken, refreshToken);
    log('tokens stored ✓');
    return { access_token: accessToken, refresh_token: refreshToken };
  } finally {
    finished = true;
    clearTimeout(timer);
    (unlisten as (() => void) | null)?.();
    // After a delivered redirect the listener has stopped already, so this normally fails.
    void invokeQuietly('plugin:oauth|cancel', { port });
  }
}
