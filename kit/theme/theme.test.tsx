import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ThemeProvider } from './ThemeProvider';
import { ThemeToggle } from './ThemeToggle';

let systemDark = false;
const mediaListeners = new Set<() => void>();

beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = '';
  systemDark = false;
  mediaListeners.clear();
  vi.stubGlobal('matchMedia', (query: string) => ({
    get matches() {
      return query.includes('dark') && systemDark;
    },
    addEventListener: (_: string, listener: () => void) => mediaListeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => mediaListeners.delete(listener),
  }));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.__ZELTO__;
});

const rootClass = () => document.documentElement.className;

function renderToggle() {
  render(
    <ThemeProvider>
      <ThemeToggle />
    </ThemeProvider>,
  );
}

describe('theme', () => {
  it('follows the system in a browser until the user toggles, and never stores "system"', () => {
    renderToggle();
    expect(rootClass()).toBe('light');
    act(() => {
      systemDark = true;
      mediaListeners.forEach((listener) => listener());
    });
    expect(rootClass()).toBe('dark');
    expect(document.documentElement.style.colorScheme).toBe('dark');
    expect(localStorage.getItem('theme')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Switch to light mode' }));
    expect(localStorage.getItem('theme')).toBe('light');
    expect(rootClass()).toBe('light');
    fireEvent.click(screen.getByRole('button', { name: 'Switch to dark mode' }));
    expect(localStorage.getItem('theme')).toBe('dark');
  });

  it('starts dark inside the desktop', () => {
    window.__ZELTO__ = { invoke: async () => null };
    renderToggle();
    expect(rootClass()).toBe('dark');
  });

  it('takes over a choice made in another window, and its removal', () => {
    localStorage.setItem('theme', 'light');
    renderToggle();
    expect(rootClass()).toBe('light');
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'theme', newValue: 'dark' }));
    });
    expect(rootClass()).toBe('dark');
    act(() => {
      systemDark = false;
      window.dispatchEvent(new StorageEvent('storage', { key: 'theme', newValue: null }));
    });
    expect(rootClass()).toBe('light'); // back to the default: the system's light preference
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'zelto_active_org', newValue: 'dark' }));
    });
    expect(rootClass()).toBe('light');
  });
});
