// The ordinary local key-value store (text keys and values that survive restarts). Every access is
// guarded: private modes, quotas and non-browser environments must never break a caller.

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readStored(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // A full or unavailable store only loses the preference.
  }
}

export function removeStored(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // As above.
  }
}

export function hasLocalStorage(): boolean {
  return storage() !== null;
}
