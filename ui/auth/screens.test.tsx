import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { StrictMode, type ReactNode } from 'react';
import { Provider } from 'react-redux';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setTokenStore } from '../../core/tokenStore';
import { createAppStore } from '../../state/store';
import { ToastHost } from '../../kit/components/ToastHost';
import { InviteScreen } from './InviteScreen';
import { RegisterScreen } from './RegisterScreen';
import { SignInScreen } from './SignInScreen';

const API = 'http://127.0.0.1:8787/api/v1';

const server = setupServer();
beforeAll(() => {
  server.listen({ onUnhandledRequest: 'error' });
  // The code input looks for password-manager overlays with it; jsdom has no layout.
  document.elementFromPoint ??= () => null;
});
afterEach(() => {
  cleanup();
  server.resetHandlers();
});
afterAll(() => server.close());
beforeEach(() => {
  localStorage.clear();
  setTokenStore(null);
});

const me = { id: 'u1', email: 'ada@example.com', full_name: 'Ada Lovelace' };

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

function renderScreens(path: string, extra?: ReactNode) {
  const store = createAppStore({ platformSignals: false });
  render(
    <StrictMode>
      <Provider store={store}>
        <MemoryRouter initialEntries={[path]}>
          <Routes>
            <Route path="/login" element={<SignInScreen />} />
            <Route path="/register" element={<RegisterScreen />} />
            <Route path="/invite/:token" element={<InviteScreen />} />
            <Route path="*" element={<p>elsewhere</p>} />
          </Routes>
          <Where />
          {extra}
        </MemoryRouter>
        <ToastHost />
      </Provider>
    </StrictMode>,
  );
  return store;
}

const where = () => screen.getByTestId('where').textContent;

describe('sign-in by one-time code', () => {
  it('sends the code, keeps six pasted characters as typed, and goes to the redirect', async () => {
    const sent: unknown[] = [];
    const verified: unknown[] = [];
    server.use(
      http.post(`${API}/auth/otp/send-login`, async ({ request }) => {
        sent.push(await request.json());
        return HttpResponse.json({ message: 'sent' });
      }),
      http.post(`${API}/auth/otp/verify-login`, async ({ request }) => {
        verified.push(await request.json());
        return HttpResponse.json({ access_token: 'a1', refresh_token: 'r1', requires_onboarding: true });
      }),
      http.get(`${API}/users/me`, () => HttpResponse.json(me)),
      http.post(`${API}/invitations/accept`, async () => {
        await new Promise((resolve) => setTimeout(resolve, 50));
        return HttpResponse.json({ organization_id: 'org-1' });
      }),
    );
    const user = userEvent.setup();
    const store = renderScreens('/login?redirect=%2Finvite%2Fabc');
    expect(screen.getByRole('link', { name: 'Create an account' })).toHaveAttribute(
      'href',
      '/register?redirect=%2Finvite%2Fabc',
    );
    // The preview's emoji is drawn from the app's own emoji images (the desktop engine has no emoji font).
    expect(document.querySelector('img[alt="🚀"]')).toHaveAttribute('src', expect.stringContaining('emoji'));

    await user.type(screen.getByRole('textbox', { name: 'Email' }), 'ada@example.com');
    await user.click(screen.getByRole('button', { name: 'Continue with email' }));
    expect(await screen.findByText('Check your email')).toBeInTheDocument();
    expect(await screen.findByText('We sent a 6-digit code to your email.')).toBeInTheDocument();
    expect(sent).toEqual([{ email: 'ada@example.com' }]);

    const code = screen.getByLabelText('One-time code');
    fireEvent.paste(code, { clipboardData: { getData: () => 'aB3xYz999' } });
    await waitFor(() => expect(code).toHaveValue('aB3xYz'));
    await user.click(screen.getByRole('button', { name: 'Verify and continue' }));
    await waitFor(() => expect(where()).toBe('/invite/abc'));
    expect(verified).toEqual([{ email: 'ada@example.com', otp: 'aB3xYz' }]);
    expect(store.getState().auth.user).toEqual(me);
    // Back on the invitation, which now accepts it.
    await waitFor(() => expect(where()).toBe('/chat'));
  });

  it('shows the service message when the code is rejected, and going back keeps the address but not the code', async () => {
    server.use(
      http.post(`${API}/auth/otp/send-login`, () => HttpResponse.json({ message: 'sent' })),
      http.post(`${API}/auth/otp/verify-login`, () =>
        HttpResponse.json({ message: 'That code is not correct.' }, { status: 400 }),
      ),
    );
    const user = userEvent.setup();
    renderScreens('/login');
    await user.type(screen.getByRole('textbox', { name: 'Email' }), 'ada@example.com');
    await user.click(screen.getByRole('button', { name: 'Continue with email' }));
    const code = await screen.findByLabelText('One-time code');
    await user.type(code, '123456');
    await user.click(screen.getByRole('button', { name: 'Verify and continue' }));
    expect(await screen.findByText('That code is not correct.')).toBeInTheDocument();
    expect(where()).toBe('/login');
    expect(code).toHaveValue('123456');

    await user.click(screen.getByRole('button', { name: 'Use a different email' }));
    expect(screen.getByRole('textbox', { name: 'Email' })).toHaveValue('ada@example.com');
    await user.click(screen.getByRole('button', { name: 'Continue with email' }));
    expect(await screen.findByLabelText('One-time code')).toHaveValue('');
  });

  it('reports a failed send with the fallback and stays on the e-mail step', async () => {
    server.use(http.post(`${API}/auth/otp/send-register`, () => HttpResponse.json({}, { status: 500 })));
    const user = userEvent.setup();
    renderScreens('/register');
    await user.type(screen.getByRole('textbox', { name: 'Email' }), 'new@example.com');
    await user.click(screen.getByRole('button', { name: 'Create account' }));
    expect(await screen.findByText('Failed to send OTP')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Create your account' })).toBeInTheDocument();
  });

  it('sends nothing for an address that fails the e-mail check', async () => {
    const user = userEvent.setup();
    renderScreens('/login');
    await user.type(screen.getByRole('textbox', { name: 'Email' }), 'not-an-address');
    await user.click(screen.getByRole('button', { name: 'Continue with email' }));
    // msw fails the test on any request; the form check stops the submit before one is made.
    expect(screen.getByRole('heading', { name: 'Sign in to Zelto Chat' })).toBeInTheDocument();
  });
});

describe('Google and GitHub buttons without their client ids', () => {
  it.each([
    ['/login', 'GitHub sign-in is coming soon.'],
    ['/register', 'GitHub sign-up is coming soon.'],
  ])('on %s say GitHub is coming and Google is unavailable, and stay on the page', async (path, github) => {
    const user = userEvent.setup();
    renderScreens(path);
    await user.click(screen.getByRole('button', { name: 'GitHub' }));
    expect(await screen.findByText(github)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Google' }));
    expect(await screen.findByText('Google sign-in is unavailable right now.')).toBeInTheDocument();
    expect(where()).toBe(path);
    expect(sessionStorage.getItem('github_oauth_state')).toBeNull();
  });
});

describe('invitation screen', () => {
  it('accepts once even when drawn twice, makes the workspace active and goes to the chat', async () => {
    let accepts = 0;
    server.use(
      http.post(`${API}/invitations/accept`, async () => {
        accepts++;
        await new Promise((resolve) => setTimeout(resolve, 20));
        return HttpResponse.json({ organization_id: 'org-9' });
      }),
    );
    localStorage.setItem('access_token', 'a1');
    localStorage.setItem('user_data', JSON.stringify(me));
    const store = renderScreens('/invite/tok-1');
    expect(await screen.findByText('Joining the workspace…')).toBeInTheDocument();
    await waitFor(() => expect(where()).toBe('/chat'));
    expect(accepts).toBe(1);
    expect(store.getState().workspace.activeOrgId).toBe('org-9');
    expect((await screen.findAllByText("You've joined the workspace.")).length).toBeGreaterThan(0);
  });

  it.each([
    [{ message: 'Already a member.' }, 'Already a member.'],
    [{ detail: 'Invitation expired.' }, 'Invitation expired.'],
    [{ message: '   ' }, 'This invitation link is invalid or has expired.'],
    [{}, 'This invitation link is invalid or has expired.'],
  ])('shows %j as %j', async (body, text) => {
    server.use(http.post(`${API}/invitations/accept`, () => HttpResponse.json(body, { status: 400 })));
    localStorage.setItem('access_token', 'a1');
    localStorage.setItem('user_data', JSON.stringify(me));
    renderScreens('/invite/tok-2');
    expect(await screen.findByText("Couldn't accept the invitation")).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
    await act(async () => screen.getByRole('button', { name: 'Go to your workspace' }).click());
    expect(where()).toBe('/chat');
  });
});
