// The interface zoom: 0.8–1.4 in steps of 0.1, stored under "chat_zoom", applied as the root text
// size so that every rem-based size scales.

import { CHAT_ZOOM_KEY } from '../core/config';

export const ZOOM_KEY = CHAT_ZOOM_KEY;
export const ZOOM_MIN = 0.8;
export const ZOOM_MAX = 1.4;
export const ZOOM_STEP = 0.1;
export const ZOOM_DEFAULT = 1;

/** A stored value that is not a finite number within range counts as the default. */
export function parseZoom(stored: string | null | undefined): number {
  if (stored === null || stored === undefined || stored.trim() === '') return ZOOM_DEFAULT;
  const value = Number(stored);
  if (!Number.isFinite(value) || value < ZOOM_MIN || value > ZOOM_MAX) return ZOOM_DEFAULT;
  return value;
}

/** Rounds to two decimals, then clamps to the range. */
export function normaliseZoom(value: number): number {
  if (!Number.isFinite(value)) return ZOOM_DEFAULT;
  const rounded = Math.round(value * 100) / 100;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, rounded));
}

type Listener = (zoom: number) => void;
const listeners = new Set<Listener>();

export function currentZoom(): number {
  try {
    return parseZoom(localStorage.getItem(ZOOM_KEY));
  } catch {
    return ZOOM_DEFAULT;
  }
}

export function applyZoom(zoom: number): void {
  document.documentElement.style.fontSize = `${(16 * zoom).toFixed(2)}px`;
}

export function setZoom(value: number): number {
  const zoom = normaliseZoom(value);
  try {
    localStorage.setItem(ZOOM_KEY, String(zoom));
  } catch {
    // Applies to this run only.
  }
  applyZoom(zoom);
  for (const listener of listeners) listener(zoom);
  return zoom;
}

export const zoomIn = () => setZoom(currentZoom() + ZOOM_STEP);
export const zoomOut = () => setZoom(currentZoom() - ZOOM_STEP);
export const resetZoom = () => setZoom(ZOOM_DEFAULT);

export function subscribeZoom(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Which zoom action a key press asks for, if any: Ctrl/Cmd with "=", "+", "-", "0" or keypad ±. */
export function zoomActionForKey(
  event: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey'>,
): 'in' | 'out' | 'reset' | null {
  if (!event.ctrlKey && !event.metaKey) return null;
  if (event.key === '=' || event.key === '+' || event.code === 'NumpadAdd') return 'in';
  if (event.key === '-' || event.code === 'NumpadSubtract') return 'out';
  if (event.key === '0') return 'reset';
  return null;
}

/** Installs the Ctrl/Cmd zoom shortcuts; answers the uninstaller. */
export function installZoomShortcuts(target: Window = window): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    const action = zoomActionForKey(event);
    if (!action) return;
    event.preventDefault();
    if (action === 'in') zoomIn();
    else if (action === 'out') zoomOut();
    else resetZoom();
  };
  target.addEventListener('keydown', onKeyDown);
  return () => target.removeEventListener('keydown', onKeyDown);
}
