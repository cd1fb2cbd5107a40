// Session tokens and the persisted user, plus the two direct session calls that go to the service
// with its cookie only (no bearer header, no refresh handling).

import { ACCESS_TOKEN_KEY, STORAGE_KEYS, config } from './config';
import { fetchTextWithTimeout, fetchWithTimeout } from './fetchWithTimeout';
import { readStored, removeStored, writeStored } from './keyValueStore';
import type { User } from './records';
import { tokenStore } from './tokenStore';

function nonEmpty(value: string | null | undefined): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The access token: "access_token", else "auth_token" (older sessions wrote only that), else none. */
export function currentAccessToken(): string | null {
  const store = tokenStore();
  return nonEmpty(store.get(ACCESS_TOKEN_KEY)) ?? nonEmpty(store.get(STORAGE_KEYS.AUTH_TOKEN));
}

export function currentRefreshToken(): string | null {
  return nonEmpty(tokenStore().get(STORAGE_KEYS.REFRESH_TOKEN));
}

/** Stores a new access token; an absent or empty refresh token leaves the stored one alone. */
export function saveTokens(access: string, refresh?: string | null): void {
  const store = tokenStore();
  store.set(ACCESS_TOKEN_KEY, access);
  store.set(STORAGE_KEYS.AUTH_TOKEN, access);
  if (refresh) store.set(STORAGE_KEYS.REFRESH_TOKEN, refresh);
}

/** Stores the token pair of a fresh sign-in; the previous session's refresh token never survives it. */
export function storeTokenPair(access: string, refresh: string | null | undefined): void {
  const store = tokenStore();
  store.set(ACCESS_TOKEN_KEY, access);
  store.set(STORAGE_KEYS.AUTH_TOKEN, access);
  if (refresh) store.set(STORAGE_KEYS.REFRESH_TOKEN, refresh);
  else store.remove(STORAGE_KEYS.REFRESH_TOKEN);
}

export function clearTokens(): void {
  const store = tokenStore();
  store.remove(ACCESS_TOKEN_KEY);
  store.remove(STORAGE_KEYS.AUTH_TOKEN);
  store.remove(STORAGE_KEYS.REFRESH_TOKEN);
}

export function clearSession(): void {
  clearTokens();
  removeStored(STORAGE_KEYS.USER_DATA);
}

export function persistUser(user: User | null | undefined): void {
  if (!user) {
    removeStored(STORAGE_KEYS.USER_DATA);
    return;
  }
  try {
    writeStored(STORAGE_KEYS.USER_DATA, JSON.stringify(user));
  } catch {
    // Unserialisable values only cost the persisted copy.
  }
}

export function loadPersistedUser(): User | null {
  const text = readStored(STORAGE_KEYS.USER_DATA);
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as User) : null;
  } catch {
    return null;
  }
}

function sessionUrl(path: string): string {
  return `${config.API_BASE_URL}/api/v1${path}`;
}

/** Restores the session from the service's cookie. Never throws: every failure is `false`. */
export async function refreshWithCookie(): Promise<boolean> {
  try {
    const { response, text } = await fetchTextWithTimeout(sessionUrl('/auth/refresh'), {
      method: 'POST',
      credentials: 'include',
      headers: { accept: 'application/json' },
    });
    if (!response.ok) return false;
    const data: unknown = text ? JSON.parse(text) : null;
    const access = (data as { access_token?: unknown } | null)?.access_token;
    if (typeof access !== 'string' || access === '') return false;
    const refresh = (data as { refresh_token?: unknown }).refresh_token;
    saveTokens(access, typeof refresh === 'string' ? refresh : undefined);
    return true;
  } catch {
    return false;
  }
}

/** Tells the service the session ends; the local session is cleared whatever happens. */
export async function logoutWithCookie(): Promise<void> {
  try {
    await fetchWithTimeout(sessionUrl('/auth/logout'), {
      method: 'POST',
      credentials: 'include',
      headers: { accept: 'application/json' },
    });
  } catch {
    // Signing out offline still signs out locally.
  } finally {
    clearSession();
  }
}
