import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Provider } from 'react-redux';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTokenStore } from '../../core/tokenStore';
import { setRunInBackground } from '../../state/settingsSlice';
import { createAppStore } from '../../state/store';
import { setActiveOrg } from '../../state/workspaceSlice';
import { AppRoot } from './AppRoot';

// The route table has its own tests; here only the frame around it matters.
vi.mock('./routes', () => ({ AppRoutes: () => <p>routes</p>, preloadFirstScreens: () => {} }));

type Call = [string, Record<string, unknown> | undefined];

function installBridge(maximized: boolean): Call[] {
  const calls: Call[] = [];
  const bridge = {
    // Inside the desktop the shell hands over the stored tokens.
    credentials: { access_token: 'token-1' },
    invoke: (command: string, args?: Record<string, unknown>) => {
      calls.push([command, args]);
      return Promise.resolve(command === 'plugin:window|is_maximized' ? maximized : null);
    },
  };
  window.__ZELTO__ = bridge;
  return calls;
}

function renderApp() {
  // A stored session: the gate lets the routes through without asking the service.
  localStorage.setItem('access_token', 'token-1');
  localStorage.setItem('user_data', JSON.stringify({ id: 'u1', email: 'ada@example.com', full_name: 'Ada' }));
  const store = createAppStore({ platformSignals: false });
  render(
    <Provider store={store}>
      <MemoryRouter>
        <AppRoot />
      </MemoryRouter>
    </Provider>,
  );
  return store;
}

beforeEach(() => {
  localStorage.clear();
  setTokenStore(null);
});
afterEach(() => {
  cleanup();
  delete window.__ZELTO__;
});

describe('application root and desktop frame', () => {
  it('inside the desktop: tells the shell about running in the background, and drives the window', async () => {
    const calls = installBridge(false);
    const store = renderApp();
    expect(await screen.findByText('routes')).toBeInTheDocument();
    await waitFor(() => expect(calls).toContainEqual(['set_run_in_background', { value: true }]));
    expect(calls).toContainEqual(['plugin:window|is_maximized', { label: 'main' }]);

    act(() => {
      store.dispatch(setRunInBackground(false));
    });
    await waitFor(() => expect(calls).toContainEqual(['set_run_in_background', { value: false }]));

    const user = userEvent.setup();
    for (const [name, command] of [
      ['Minimize', 'plugin:window|minimize'],
      ['Maximize', 'plugin:window|toggle_maximize'],
      ['Close', 'plugin:window|close'],
    ] as const) {
      await user.click(screen.getByRole('button', { name }));
      expect(calls).toContainEqual([command, { label: 'main' }]);
    }

    // The search look-alike needs an active organisation.
    expect(screen.queryByText('Search messages…')).toBeNull();
    act(() => {
      store.dispatch(setActiveOrg('o1'));
    });
    expect(screen.getByText('Search messages…')).toBeInTheDocument();
  });

  it('names the middle button "Restore" when the window starts maximised', async () => {
    installBridge(true);
    renderApp();
    expect(await screen.findByRole('button', { name: 'Restore' })).toBeInTheDocument();
  });

  it('in a browser: the routes fill the page without a title bar', async () => {
    renderApp();
    expect(await screen.findByText('routes')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Minimize' })).toBeNull();
  });
});
