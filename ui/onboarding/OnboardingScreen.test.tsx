import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setTokenStore } from '../../core/tokenStore';
import { createAppStore } from '../../state/store';
import { ToastHost } from '../../kit/components/ToastHost';
import { OnboardingScreen } from './OnboardingScreen';

const API = 'http://127.0.0.1:8787/api/v1';

const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  cleanup();
  server.resetHandlers();
});
afterAll(() => server.close());
beforeEach(() => {
  localStorage.clear();
  setTokenStore(null);
});

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function renderOnboarding() {
  const store = createAppStore({ platformSignals: false });
  render(
    <Provider store={store}>
      <MemoryRouter initialEntries={['/onboarding']}>
        <Routes>
          <Route path="/onboarding" element={<OnboardingScreen />} />
          <Route path="*" element={<p>elsewhere</p>} />
        </Routes>
        <Where />
      </MemoryRouter>
      <ToastHost />
    </Provider>,
  );
  return store;
}

const where = () => screen.getByTestId('where').textContent;

describe('onboarding', () => {
  it('creates a workspace with the slug of the typed name, announces it and opens it', async () => {
    const created: unknown[] = [];
    const acme = { id: 'o2', name: 'Acme Inc.', slug: 'acme-inc', image: null };
    server.use(
      http.get(`${API}/organizations`, () =>
        HttpResponse.json([{ id: 'o1', name: 'Globex', slug: 'globex', image: null }]),
      ),
      http.post(`${API}/organizations`, async ({ request }) => {
        created.push(await request.json());
        return HttpResponse.json(acme);
      }),
    );
    const user = userEvent.setup();
    const store = renderOnboarding();
    // The list doubles as a chooser for a user who already has workspaces.
    expect(await screen.findByText('globex')).toBeInTheDocument();
    expect(screen.getByText('Or create a new workspace')).toBeInTheDocument();

    await user.type(screen.getByPlaceholderText('Acme Inc.'), '  Acme Inc. ');
    await user.click(screen.getByRole('button', { name: 'Create workspace' }));
    await waitFor(() => expect(where()).toBe('/chat'));
    expect(created).toEqual([{ name: '  Acme Inc. ', slug: 'acme-inc' }]);
    expect(store.getState().workspace.activeOrgId).toBe('o2');
    expect(await screen.findByText('Acme Inc. is ready.')).toBeInTheDocument();
  });

  it('keeps the typed name and says so when the workspace cannot be created', async () => {
    server.use(
      http.get(`${API}/organizations`, () => HttpResponse.json([])),
      http.post(`${API}/organizations`, () => HttpResponse.json({ detail: 'Slug taken' }, { status: 409 })),
    );
    const user = userEvent.setup();
    renderOnboarding();
    expect(await screen.findByText('Create your workspace')).toBeInTheDocument();
    const field = screen.getByPlaceholderText('Acme Inc.');
    await user.type(field, 'Taken');
    await user.click(screen.getByRole('button', { name: 'Create workspace' }));
    expect(
      await screen.findByText("Couldn't create that workspace — try a different name."),
    ).toBeInTheDocument();
    expect(field).toHaveValue('Taken');
    expect(where()).toBe('/onboarding');
  });
});
