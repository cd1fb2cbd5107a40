// Where the session tokens live. The token helpers (core/sessionTokens.ts) are synchronous and only see a
// `TokenStore`:
// - in a plain browser it is the local key-value store;
// - inside the desktop shell (the bridge object `window.__ZELTO__` exists) the tokens live in the
//   operating system's credential store. The shell hands the stored values to the page before any of
//   its scripts run, as `window.__ZELTO__.credentials` ({ access_token, auth_token, refresh_token }),
//   and every write or removal is mirrored to the shell with the bridge commands
//   "plugin:credentials|set" {key, value} and "plugin:credentials|delete" {key}. Those calls are
//   fire-and-forget: the in-memory copy is the page's truth for this run, and a failing bridge call
//   never breaks a caller.

import { hasLocalStorage, readStored, removeStored, writeStored } from './keyValueStore';
import { TOKEN_KEYS } from './config';

export interface TokenStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
}

/** The part of the desktop bridge the token store uses. */
export interface CredentialBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown> | unknown;
  credentials?: Record<string, string | null | undefined> | null;
}

export const CREDENTIALS_SET = 'plugin:credentials|set';
export const CREDENTIALS_DELETE = 'plugin:credentials|delete';

export function localStorageTokenStore(): TokenStore {
  return { get: readStored, set: writeStored, remove: removeStored };
}

/** Tokens for this run only (no browser storage, e.g. node-based integration tests). */
export function memoryTokenStore(initial: Record<string, string> = {}): TokenStore {
  const values = new Map(Object.entries(initial));
  return {
    get: (key) => values.get(key) ?? null,
    set: (key, value) => void values.set(key, value),
    remove: (key) => void values.delete(key),
  };
}

export function desktopTokenStore(bridge: CredentialBridge): TokenStore {
  const values = new Map<string, string>();
  for (const key of TOKEN_KEYS) {
    const value = bridge.credentials?.[key];
    if (typeof value === 'string' && value !== '') values.set(key, value);
  }

  const send = (command: string, args: Record<string, unknown>) => {
    try {
      const pending = bridge.invoke(command, args);
      if (pending && typeof (pending as Promise<unknown>).catch === 'function') {
        (pending as Promise<unknown>).catch(() => {});
      }
    } catch {
      // A refused or failing command must not break the caller.
    }
  };

  return {
    get: (key) => values.get(key) ?? null,
    set(key, value) {
      values.set(key, value);
      send(CREDENTIALS_SET, { key, value });
    },
    remove(key) {
      values.delete(key);
      send(CREDENTIALS_DELETE, { key });
    },
  };
}

function desktopBridgeOf(scope: object): CredentialBridge | null {
  const bridge = (scope as { __ZELTO__?: unknown }).__ZELTO__;
  if (bridge && typeof (bridge as CredentialBridge).invoke === 'function') return bridge as CredentialBridge;
  return null;
}

/** The store for this environment: the credential store inside the desktop shell, else localStorage. */
export function selectTokenStore(scope: object = globalThis): TokenStore {
  const bridge = desktopBridgeOf(scope);
  if (bridge) return desktopTokenStore(bridge);
  return hasLocalStorage() ? localStorageTokenStore() : memoryTokenStore();
}

let active: TokenStore | null = null;

export function tokenStore(): TokenStore {
  active ??= selectTokenStore();
  return active;
}

/** Replaces the store (tests, harnesses); `null` selects again on next use. */
export function setTokenStore(store: TokenStore | null): void {
  active = store;
}
