// The service's sign-in, sessions and tokens, driven over HTTP against the real binary.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startService, signInWithMailbox, type RunningService } from '../support/service';

let svc: RunningService;
let api: string;

const post = (path: string, body?: unknown, headers: Record<string, string> = {}) =>
  fetch(`${api}${path}`, {
    method: 'POST',
    headers: { ...(body === undefined ? {} : { 'content-type': 'application/json' }), ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });

async function mailbox(email: string) {
  const res = await fetch(`${api}/dev/mailbox?email=${encodeURIComponent(email)}`);
  return (await res.json()) as { email: string; otp: string; purpose: string; sent_at: string }[];
}

function sessionCookie(res: Response): string | undefined {
  const raw = res.headers.getSetCookie().find((c) => c.startsWith('zelto_refresh='));
  return raw?.split(';')[0];
}

beforeAll(async () => {
  svc = await startService({ dev: true });
  api = `${svc.baseUrl}/api/v1`;
});
afterAll(() => svc?.stop());

describe('one-time code sign-in', () => {
  it('registers a new address through the dev mailbox and signs it in', async () => {
    const email = 'new.person@example.com';
    expect((await post('/auth/otp/send-login', { email })).status).toBe(404);
    expect((await post('/auth/otp/send-register', { email: 'New.Person@Example.com ' })).status).toBe(200);
    const [entry] = await mailbox(email);
    expect(entry).toMatchObject({ email, purpose: 'register' });
    expect(entry.otp).toMatch(/^\d{6}$/);

    const res = await post('/auth/otp/verify-register', { email, otp: entry.otp });
    expect(res.status).toBe(200);
    const tokens = await res.json();
    expect(tokens).toMatchObject({ requires_onboarding: true });
    expect(sessionCookie(res)).toBe(`zelto_refresh=${tokens.refresh_token}`);
    expect(res.headers.getSetCookie()[0]).toMatch(/HttpOnly/);

    const me = await fetch(`${api}/users/me`, {
      headers: { authorization: `Bearer ${tokens.access_token}` },
    });
    expect(await me.json()).toMatchObject({ email, full_name: null });

    // The code was used up; the account now signs in with login codes.
    expect((await post('/auth/otp/verify-register', { email, otp: entry.otp })).status).toBe(400);
    expect((await post('/auth/otp/send-login', { email })).status).toBe(200);
    expect((await mailbox(email))[0].purpose).toBe('login');
  });

  it('locks a code after five wrong tries and only honours the newest code', async () => {
    const email = 'tries@example.com';
    await signInWithMailbox(svc.baseUrl, email);
    await post('/auth/otp/send-login', { email });
    const first = (await mailbox(email))[0].otp;
    await post('/auth/otp/send-login', { email });
    const second = (await mailbox(email))[0].otp;
    if (first !== second)
      expect((await post('/auth/otp/verify-login', { email, otp: first })).status).toBe(400);

    const wrong = second === '000000' ? '111111' : '000000';
    for (let i = 0; i < 4; i++)
      expect((await post('/auth/otp/verify-login', { email, otp: wrong })).status).toBe(400);
    expect((await post('/auth/otp/verify-login', { email, otp: wrong })).status).toBeGreaterThanOrEqual(400);
    // Even the right code no longer works once the tries are spent.
    const locked = await post('/auth/otp/verify-login', { email, otp: second });
    expect(locked.status).toBeGreaterThanOrEqual(400);
    expect((await locked.json()).detail).toMatch(/new one/);
  });

  it('limits how often codes are sent to one address', async () => {
    const email = 'spam@example.com';
    const statuses: number[] = [];
    for (let i = 0; i < 7; i++) statuses.push((await post('/auth/otp/send-register', { email })).status);
    expect(statuses.slice(0, 5)).toEqual([200, 200, 200, 200, 200]);
    expect(statuses.slice(5)).toEqual([429, 429]);
  });

  it.each([
    ['a malformed body', '{"email":', 400],
    ['a missing address', {}, 422],
    ['an address of the wrong type', { email: 42 }, 422],
    ['an implausible address', { email: 'not-an-address' }, 422],
  ])('refuses %s with {detail}', async (_name, body, status) => {
    const res = await fetch(`${api}/auth/otp/send-register`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: typeof body === 'string' ? body : JSON.stringify(body),
    });
    expect(res.status).toBe(status);
    expect(typeof (await res.json()).detail).toBe('string');
  });

  it('answers a clear refusal for sign-in methods that are not configured', async () => {
    for (const path of ['/auth/google', '/auth/github', '/auth/login', '/auth/register']) {
      const res = await post(path, { id_token: 'x', code: 'y' });
      expect(res.status).toBe(400);
      expect((await res.json()).detail).toMatch(/not (configured|available)/);
    }
  });
});

describe('sessions', () => {
  it('refreshes by body and by cookie, rotating the refresh token each time', async () => {
    const first = await signInWithMailbox(svc.baseUrl, 'refresh@example.com');

    const byBody = await post('/auth/refresh', { refresh_token: first.refresh_token });
    expect(byBody.status).toBe(200);
    const second = await byBody.json();
    expect(second.access_token).not.toBe(first.access_token);
    expect(second.refresh_token).not.toBe(first.refresh_token);
    // The old refresh token is spent.
    expect((await post('/auth/refresh', { refresh_token: first.refresh_token })).status).toBe(401);

    const byCookie = await post('/auth/refresh', undefined, {
      cookie: `zelto_refresh=${second.refresh_token}`,
    });
    expect(byCookie.status).toBe(200);
    const third = await byCookie.json();
    expect(sessionCookie(byCookie)).toBe(`zelto_refresh=${third.refresh_token}`);
    const me = await fetch(`${api}/users/me`, { headers: { authorization: `Bearer ${third.access_token}` } });
    expect(me.status).toBe(200);

    const none = await post('/auth/refresh');
    expect(none.status).toBe(401);
  });

  it('logout revokes the session and clears the cookie', async () => {
    const tokens = await signInWithMailbox(svc.baseUrl, 'logout@example.com');
    const res = await post('/auth/logout', undefined, {
      cookie: `zelto_refresh=${tokens.refresh_token}`,
      authorization: `Bearer ${tokens.access_token}`,
    });
    expect(res.status).toBe(200);
    expect(res.headers.getSetCookie()[0]).toMatch(/^zelto_refresh=;.*Max-Age=0/);
    expect((await post('/auth/refresh', { refresh_token: tokens.refresh_token })).status).toBe(401);
    const me = await fetch(`${api}/users/me`, {
      headers: { authorization: `Bearer ${tokens.access_token}` },
    });
    expect(me.status).toBe(401);
  });

  it('takes a token in the address only where no header can be sent (sockets, downloads)', async () => {
    const { access_token } = await signInWithMailbox(svc.baseUrl, 'query@example.com');
    expect((await fetch(`${api}/users/me?token=${access_token}`)).status).toBe(401);
    const byHeader = await fetch(`${api}/users/me`, { headers: { authorization: `Bearer ${access_token}` } });
    expect(byHeader.status).toBe(200);
  });

  it.each([
    ['no token', undefined],
    ['an unknown token', 'Bearer not-a-real-token'],
    ['a malformed header', 'Basic abc'],
  ])('answers 401 with %s', async (_name, authorization) => {
    const res = await fetch(`${api}/users/me`, { headers: authorization ? { authorization } : {} });
    expect(res.status).toBe(401);
    expect((await res.json()).detail).toBeTruthy();
  });

  it('expires access tokens after --access-ttl', async () => {
    const short = await startService({ dev: true, accessTtl: 1 });
    try {
      const tokens = await signInWithMailbox(short.baseUrl, 'ttl@example.com');
      const me = () =>
        fetch(`${short.baseUrl}/api/v1/users/me`, {
          headers: { authorization: `Bearer ${tokens.access_token}` },
        });
      expect((await me()).status).toBe(200);
      await new Promise((r) => setTimeout(r, 1200)); // the lifetime itself is what is tested
      expect((await me()).status).toBe(401);
      const refreshed = await fetch(`${short.baseUrl}/api/v1/auth/refresh`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ refresh_token: tokens.refresh_token }),
      });
      expect(refreshed.status).toBe(200);
    } finally {
      await short.stop();
    }
  });

  it('has no dev mailbox and prints no codes without --dev', async () => {
    const prod = await startService({ dev: false });
    try {
      const res = await fetch(`${prod.baseUrl}/api/v1/auth/otp/send-register`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ email: 'quiet@example.com' }),
      });
      expect(res.status).toBe(200);
      expect((await fetch(`${prod.baseUrl}/api/v1/dev/mailbox?email=quiet@example.com`)).status).toBe(404);
      expect(prod.log()).not.toMatch(/\b\d{6}\b/);
    } finally {
      await prod.stop();
    }
  });
});
