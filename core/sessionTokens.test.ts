import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  clearSession,
  currentAccessToken,
  currentRefreshToken,
  desktopTokenStore,
  loadPersistedUser,
  logoutWithCookie,
  memoryTokenStore,
  persistUser,
  refreshWithCookie,
  saveTokens,
  selectTokenStore,
  setTokenStore,
  storeTokenPair,
  type User,
} from './index';

const API = 'http://127.0.0.1:8787/api/v1';
const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => server.resetHandlers());
afterAll(() => server.close());
beforeEach(() => {
  localStorage.clear();
  setTokenStore(null);
});

const user: User = { id: 'u1', email: 'a@x.io', full_name: 'Ada', extra: { kept: true } };

describe('token helpers', () => {
  it('keeps both access keys in step and reads "access_token" before "auth_token"', () => {
    localStorage.setItem('auth_token', 'only-auth');
    expect(currentAccessToken()).toBe('only-auth');
    saveTokens('a1', 'r1');
    expect([localStorage.getItem('access_token'), localStorage.getItem('auth_token')]).toEqual(['a1', 'a1']);
    localStorage.setItem('auth_token', 'stale');
    expect(currentAccessToken()).toBe('a1');
  });

  it('leaves the refresh token alone when saveTokens gets none or an empty one', () => {
    saveTokens('a1', 'r1');
    saveTokens('a2', '');
    saveTokens('a3');
    expect(currentRefreshToken()).toBe('r1');
    expect(currentAccessToken()).toBe('a3');
  });

  it('replaces the whole pair on sign-in and clears tokens and user on sign-out', () => {
    saveTokens('a1', 'r1');
    storeTokenPair('a2', 'r2');
    expect([currentAccessToken(), currentRefreshToken()]).toEqual(['a2', 'r2']);
    persistUser(user);
    clearSession();
    expect([currentAccessToken(), currentRefreshToken(), loadPersistedUser()]).toEqual([null, null, null]);
  });

  it('persists the whole user and survives unreadable values', () => {
    persistUser(user);
    expect(loadPersistedUser()).toEqual(user);
    localStorage.setItem('user_data', '{not json');
    expect(loadPersistedUser()).toBeNull();
    persistUser(null);
    expect(localStorage.getItem('user_data')).toBeNull();
  });
});

describe('token stores', () => {
  it('inside the desktop shell reads the handed-over credentials and mirrors writes to the bridge', async () => {
    const invoke = vi.fn().mockResolvedValue(null);
    const bridge = { invoke, credentials: { access_token: 'desk-a', refresh_token: 'desk-r' } };
    const store = selectTokenStore({ __ZELTO__: bridge });
    setTokenStore(store);
    expect([currentAccessToken(), currentRefreshToken()]).toEqual(['desk-a', 'desk-r']);

    saveTokens('n1', 'n2');
    clearSession();
    expect(invoke.mock.calls).toEqual([
      ['plugin:credentials|set', { key: 'access_token', value: 'n1' }],
      ['plugin:credentials|set', { key: 'auth_token', value: 'n1' }],
      ['plugin:credentials|set', { key: 'refresh_token', value: 'n2' }],
      ['plugin:credentials|delete', { key: 'access_token' }],
      ['plugin:credentials|delete', { key: 'auth_token' }],
      ['plugin:credentials|delete', { key: 'refresh_token' }],
    ]);
    // Tokens never reach the page's ordinary storage.
    expect(localStorage.getItem('access_token')).toBeNull();
  });

  it('keeps working when the bridge refuses or throws', async () => {
    const rejecting = desktopTokenStore({ invoke: () => Promise.reject(new Error('refused')) });
    const throwing = desktopTokenStore({
      invoke: () => {
        throw new Error('gone');
      },
    });
    for (const store of [rejecting, throwing]) {
      store.set('access_token', 'x');
      expect(store.get('access_token')).toBe('x');
      store.remove('access_token');
      expect(store.get('access_token')).toBeNull();
    }
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

  it('uses localStorage in a plain browser', () => {
    setTokenStore(selectTokenStore({}));
    saveTokens('b1');
    expect(localStorage.getItem('access_token')).toBe('b1');
    setTokenStore(memoryTokenStore({ auth_token: 'm' }));
    expect(currentAccessToken()).toBe('m');
  });
});

describe('direct session calls', () => {
  it('restores the session from the cookie, without a bearer header', async () => {
    const seen: Request[] = [];
    server.use(
      http.post(`${API}/auth/refresh`, ({ request }) => {
        seen.push(request);
        return HttpResponse.json({ access_token: 'ca', refresh_token: 'cr' });
      }),
    );
    saveTokens('stale');
    localStorage.clear();
    expect(await refreshWithCookie()).toBe(true);
    expect([currentAccessToken(), currentRefreshToken()]).toEqual(['ca', 'cr']);
    expect(seen[0].headers.get('authorization')).toBeNull();
    expect(seen[0].credentials).toBe('include');
  });

  it.each([
    ['no cookie', () => HttpResponse.json({ detail: 'no session' }, { status: 401 })],
    ['no access_token', () => HttpResponse.json({ refresh_token: 'x' })],
    ['an HTML answer', () => new HttpResponse('<html>', { status: 200 })],
    ['no network', () => HttpResponse.error()],
  ])('fails quietly with %s', async (_name, resolver) => {
    server.use(http.post(`${API}/auth/refresh`, resolver));
    expect(await refreshWithCookie()).toBe(false);
    expect(currentAccessToken()).toBeNull();
  });

  it.each([
    ['answers', () => new HttpResponse(null, { status: 204 })],
    ['cannot be reached', () => HttpResponse.error()],
  ])('signs out locally when the service %s', async (_name, resolver) => {
    server.use(http.post(`${API}/auth/logout`, resolver));
    storeTokenPair('a', 'r');
    persistUser(user);
    await expect(logoutWithCookie()).resolves.toBeUndefined();
    expect([currentAccessToken(), currentRefreshToken(), loadPersistedUser()]).toEqual([null, null, null]);
  });
});
