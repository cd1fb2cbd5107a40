import { afterEach, describe, expect, it } from 'vitest';
import { installZoomShortcuts, normaliseZoom, parseZoom, ZOOM_KEY } from './zoom';

describe('zoom values', () => {
  it.each([
    [null, 1],
    ['', 1],
    ['1.2', 1.2],
    ['0.8', 0.8],
    ['1.4', 1.4],
    ['2', 1],
    ['0.5', 1],
    ['abc', 1],
    ['NaN', 1],
    ['Infinity', 1],
  ])('stored %j starts at %d', (stored, expected) => {
    expect(parseZoom(stored)).toBe(expected);
  });

  it.each([
    [1.1 + 0.1, 1.2], // 1.2000000000000002 must not drift
    [0.7, 0.8],
    [1.5, 1.4],
    [1.004, 1],
    [Number.NaN, 1],
  ])('%d normalises to %d', (value, expected) => {
    expect(normaliseZoom(value)).toBe(expected);
  });
});

describe('zoom shortcuts', () => {
  let uninstall: () => void = () => {};
  afterEach(() => {
    uninstall();
    localStorage.clear();
    document.documentElement.style.fontSize = '';
  });

  const press = (init: KeyboardEventInit) => {
    const event = new KeyboardEvent('keydown', { cancelable: true, ...init });
    window.dispatchEvent(event);
    return event;
  };

  it('steps, clamps, resets and stores, suppressing only its own keys', () => {
    uninstall = installZoomShortcuts();
    expect(press({ key: '=', ctrlKey: true }).defaultPrevented).toBe(true);
    expect(localStorage.getItem(ZOOM_KEY)).toBe('1.1');
    expect(document.documentElement.style.fontSize).toBe('17.6px');
    for (let i = 0; i < 6; i++) press({ key: '+', metaKey: true });
    expect(localStorage.getItem(ZOOM_KEY)).toBe('1.4');
    press({ key: '0', ctrlKey: true });
    expect(localStorage.getItem(ZOOM_KEY)).toBe('1');
    press({ key: '-', code: 'NumpadSubtract', ctrlKey: true });
    expect(localStorage.getItem(ZOOM_KEY)).toBe('0.9');

    expect(press({ key: '=' }).defaultPrevented).toBe(false);
    expect(press({ key: 'k', ctrlKey: true }).defaultPrevented).toBe(false);
    expect(localStorage.getItem(ZOOM_KEY)).toBe('0.9');
  });
});
