import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { MemoryRouter, useLocation } from 'react-router';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTokenStore } from '../../core/tokenStore';
import { chatDb } from '../../state/db';
import { whenCacheIdle, wipeCache } from '../../state/offlineCache';
import { createAppStore } from '../../state/store';
import { outboxEntry } from '../../state/testFixtures';
import { AppRoutes } from './routes';

// The screens themselves are other tests' business: here each is a marker, so that only the route
// table and its guards decide what shows.
vi.mock('../auth/SignInScreen', () => ({ SignInScreen: () => <p>screen:sign-in</p> }));
vi.mock('../auth/RegisterScreen', () => ({ RegisterScreen: () => <p>screen:register</p> }));
vi.mock('../auth/GitHubCallbackScreen', () => ({
  GitHubCallbackScreen: () => <p>screen:github-callback</p>,
}));
vi.mock('../onboarding/OnboardingScreen', () => ({ OnboardingScreen: () => <p>screen:onboarding</p> }));
vi.mock('../workspace/WorkspaceLayout', async () => {
  const { Outlet } = await import('react-router');
  return { WorkspaceLayout: () => <Outlet context={{ orgId: 'o1' }} /> };
});
vi.mock('../workspace/ChatLanding', () => ({ ChatLanding: () => <p>screen:chat</p> }));
vi.mock('../workspace/ChannelPage', async () => {
  const { useParams } = await import('react-router');
  return { ChannelPage: () => <p>screen:channel:{useParams().channelId}</p> };
});
vi.mock('../pinned/PinnedView', () => ({ PinnedView: () => <p>screen:pinned</p> }));
vi.mock('../directory/DirectoryView', () => ({ DirectoryView: () => <p>screen:directory</p> }));
vi.mock('../drafts/DraftsView', () => ({ DraftsView: () => <p>screen:drafts</p> }));

const API = 'http://127.0.0.1:8787/api/v1';

const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => {
  cleanup();
  server.resetHandlers();
});
afterAll(() => server.close());

const me = { id: 'u1', email: 'ada@example.com', full_name: 'Ada Lovelace' };

beforeEach(async () => {
  localStorage.clear();
  setTokenStore(null);
  await whenCacheIdle();
  await wipeCache();
});

type Session = 'signed out' | 'signed in' | 'token without user';

function prepare(session: Session) {
  if (session !== 'signed out') localStorage.setItem('access_token', 'token-1');
  if (session === 'signed in') localStorage.setItem('user_data', JSON.stringify(me));
}

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

function renderAt(path: string) {
  const store = createAppStore({ platformSignals: false });
  render(
    <Provider store={store}>
      <MemoryRouter initialEntries={[path]}>
        <AppRoutes />
        <Where />
      </MemoryRouter>
    </Provider>,
  );
  return store;
}

describe('route table and guards', () => {
  it.each<[string, Session, string, string]>([
    ['/', 'signed out', '/login', 'sign-in'],
    ['/nowhere/at/all', 'signed out', '/login', 'sign-in'],
    ['/chat', 'signed out', '/login', 'sign-in'],
    ['/chat/c1', 'signed out', '/login', 'sign-in'],
    ['/onboarding', 'signed out', '/login', 'sign-in'],
    ['/login', 'signed out', '/login', 'sign-in'],
    ['/register?redirect=%2Finvite%2Fabc', 'signed out', '/register?redirect=%2Finvite%2Fabc', 'register'],
    ['/auth/github/callback?code=x', 'signed out', '/auth/github/callback?code=x', 'github-callback'],
    ['/invite/abc', 'signed out', '/login?redirect=%2Finvite%2Fabc', 'sign-in'],
    ['/', 'signed in', '/chat', 'chat'],
    ['/nowhere', 'signed in', '/chat', 'chat'],
    ['/login', 'signed in', '/chat', 'chat'],
    ['/register', 'signed in', '/chat', 'chat'],
    ['/onboarding', 'signed in', '/onboarding', 'onboarding'],
    ['/chat/pinned', 'signed in', '/chat/pinned', 'pinned'],
    ['/chat/directory?tab=channels', 'signed in', '/chat/directory?tab=channels', 'directory'],
    ['/chat/drafts', 'signed in', '/chat/drafts', 'drafts'],
    ['/chat/c42?m=m7', 'signed in', '/chat/c42?m=m7', 'channel:c42'],
  ])('%s while %s ends on %s', async (path, session, where, marker) => {
    prepare(session);
    renderAt(path);
    expect(await screen.findByText(`screen:${marker}`)).toBeInTheDocument();
    expect(screen.getByTestId('where')).toHaveTextContent(where);
  });

  it('loads a missing user record once and stores it', async () => {
    let calls = 0;
    server.use(
      http.get(`${API}/users/me`, () => {
        calls++;
        return HttpResponse.json(me);
      }),
    );
    prepare('token without user');
    const store = renderAt('/onboarding');
    expect(await screen.findByText('screen:onboarding')).toBeInTheDocument();
    expect(store.getState().auth.user).toEqual(me);
    expect(calls).toBe(1);
  });

  it.each<[string, () => Response]>([
    ['a service error', () => HttpResponse.json({ detail: 'Internal error' }, { status: 500 })],
    ['an HTML error page', () => new HttpResponse('<html>Bad gateway</html>', { status: 200 })],
    ['a missing record', () => HttpResponse.json({ detail: 'Gone' }, { status: 404 })],
  ])(
    'keeps the session and the offline database when the user record fails with %s',
    async (_name, answer) => {
      server.use(http.get(`${API}/users/me`, answer));
      prepare('token without user');
      await chatDb().outbox.put(outboxEntry('unsent', 'c1', '2026-01-01T00:00:00.000Z'));
      const store = renderAt('/chat');
      await waitFor(() =>
        expect(store.getState().chatApi.queries['getMe(undefined)']?.status).toBe('rejected'),
      );
      await whenCacheIdle();
      expect(store.getState().auth.isAuthenticated).toBe(true);
      expect(localStorage.getItem('access_token')).toBe('token-1');
      expect(screen.getByTestId('where')).toHaveTextContent('/chat');
      expect(await chatDb().outbox.get('unsent')).toBeDefined();
    },
  );

  it('leads a refused session to sign-in, keeping the outbox for the same user', async () => {
    server.use(
      http.get(`${API}/users/me`, () => HttpResponse.json({ detail: 'expired' }, { status: 401 })),
      http.post(`${API}/auth/refresh`, () => HttpResponse.json({ detail: 'no' }, { status: 401 })),
    );
    prepare('token without user');
    localStorage.setItem('refresh_token', 'r1');
    await chatDb().outbox.put(outboxEntry('unsent', 'c1', '2026-01-01T00:00:00.000Z'));
    const store = renderAt('/chat');
    expect(await screen.findByText('screen:sign-in')).toBeInTheDocument();
    expect(screen.getByTestId('where')).toHaveTextContent('/login');
    expect(store.getState().auth.isAuthenticated).toBe(false);
    expect(localStorage.getItem('access_token')).toBeNull();
    await whenCacheIdle();
    expect(await chatDb().outbox.get('unsent')).toBeDefined();
  });

  it('keeps the session when the service cannot be reached for the user record', async () => {
    server.use(http.get(`${API}/users/me`, () => HttpResponse.error()));
    prepare('token without user');
    const store = renderAt('/chat');
    await waitFor(() =>
      expect(store.getState().chatApi.queries['getMe(undefined)']?.status).toBe('rejected'),
    );
    expect(store.getState().auth.isAuthenticated).toBe(true);
    expect(localStorage.getItem('access_token')).not.toBeNull();
    expect(screen.getByTestId('where')).toHaveTextContent('/chat');
  });
});
