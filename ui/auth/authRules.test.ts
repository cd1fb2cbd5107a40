import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { overrideConfig } from '../../core/config';
import { checkGithubCallback, githubAuthorizeUrl, randomState, startGithubFlow } from './githubFlow';
import {
  GOOGLE_IDENTITY_SCRIPT_URL,
  googleButtonWidth,
  loadGoogleIdentity,
  resetGoogleIdentityForTests,
} from './googleScript';
import { destinationAfterSignIn, safeRedirect, withRedirect } from './redirect';

describe('redirect after sign-in', () => {
  it.each([
    ['/invite/abc', '/invite/abc'],
    ['/chat/c1?m=m2', '/chat/c1?m=m2'],
    ['https://evil.example/', null],
    ['//evil.example/x', null],
    ['/\\evil.example', null],
    ['javascript:alert(1)', null],
    ['', null],
    [null, null],
  ])('accepts %j as %j', (value, expected) => {
    expect(safeRedirect(value)).toBe(expected);
  });

  it('carries the redirect along URL-encoded and picks the destination', () => {
    expect(withRedirect('/register', '/invite/a b')).toBe('/register?redirect=%2Finvite%2Fa%20b');
    expect(withRedirect('/register', null)).toBe('/register');
    expect(destinationAfterSignIn('/invite/x', true)).toBe('/invite/x');
    expect(destinationAfterSignIn(null, true)).toBe('/onboarding');
    expect(destinationAfterSignIn(null, false)).toBe('/chat');
  });
});

describe('GitHub web flow', () => {
  beforeEach(() => sessionStorage.clear());

  it('makes a 32-digit hex state and the authorize address with its keys in order', () => {
    const state = randomState();
    expect(state).toMatch(/^[0-9a-f]{32}$/);
    expect(randomState()).not.toBe(state);
    overrideConfig({ GITHUB_CLIENT_ID: 'gh-client' });
    const url = new URL(githubAuthorizeUrl('s1', 'http://127.0.0.1:9000'));
    expect(url.origin + url.pathname).toBe('https://github.com/login/oauth/authorize');
    expect([...url.searchParams]).toEqual([
      ['client_id', 'gh-client'],
      ['redirect_uri', 'http://127.0.0.1:9000/auth/github/callback'],
      ['scope', 'read:user user:email'],
      ['state', 's1'],
      ['allow_signup', 'true'],
    ]);
  });

  it('accepts the callback once, with the stored redirect, and refuses a second visit', () => {
    let left = '';
    startGithubFlow('/invite/abc', (url) => (left = url));
    const state = new URL(left).searchParams.get('state')!;
    const query = new URLSearchParams({ code: 'c0de', state });
    expect(checkGithubCallback(query)).toEqual({ ok: true, code: 'c0de', redirect: '/invite/abc' });
    expect(checkGithubCallback(query)).toEqual({
      ok: false,
      message: 'GitHub sign-in could not be verified. Please try again.',
    });
  });

  it.each([
    [{ error: 'access_denied', state: 'x' }, 'You cancelled GitHub sign-in.'],
    [{ error: 'server_error', code: 'c' }, "GitHub didn't return a sign-in code. Please try again."],
    [{ state: 'x' }, "GitHub didn't return a sign-in code. Please try again."],
    [{ code: 'c', state: 'other' }, 'GitHub sign-in could not be verified. Please try again.'],
    [{ code: 'c' }, 'GitHub sign-in could not be verified. Please try again.'],
  ])('fails %j with its message', (params, message) => {
    startGithubFlow(null, () => undefined);
    expect(checkGithubCallback(new URLSearchParams(params))).toEqual({ ok: false, message });
  });

  it('keeps the stored state when GitHub reports an error, and forgets a redirect of an earlier flow', () => {
    startGithubFlow('/invite/old', () => undefined);
    startGithubFlow(null, () => undefined);
    checkGithubCallback(new URLSearchParams({ error: 'access_denied' }));
    expect(sessionStorage.getItem('github_oauth_state')).not.toBeNull();
    expect(sessionStorage.getItem('github_oauth_redirect')).toBeNull();
  });
});

describe('Google script loading', () => {
  const scripts = () => document.head.querySelectorAll(`script[src="${GOOGLE_IDENTITY_SCRIPT_URL}"]`);
  afterEach(() => {
    resetGoogleIdentityForTests();
    scripts().forEach((s) => s.remove());
    delete (window as { google?: unknown }).google;
  });

  it('shares one load, and starts over after a failed one', async () => {
    const first = loadGoogleIdentity();
    const second = loadGoogleIdentity();
    expect(second).toBe(first);
    expect(scripts()).toHaveLength(1);
    scripts()[0]!.dispatchEvent(new Event('error'));
    await expect(first).rejects.toThrow('Failed to load Google Identity Services');

    expect(scripts()).toHaveLength(0);
    const retry = loadGoogleIdentity();
    expect(retry).not.toBe(first);
    expect(scripts()).toHaveLength(1);
    const identity = { initialize: () => undefined, renderButton: () => undefined };
    (window as { google?: unknown }).google = { accounts: { id: identity } };
    scripts()[0]!.dispatchEvent(new Event('load'));
    await expect(retry).resolves.toBe(identity);
    await expect(loadGoogleIdentity()).resolves.toBe(identity);
  });

  it('fails when the script loads without the identity object, and waits on a script already in the page', async () => {
    const script = document.createElement('script');
    script.src = GOOGLE_IDENTITY_SCRIPT_URL;
    document.head.appendChild(script);
    const load = loadGoogleIdentity();
    expect(scripts()).toHaveLength(1);
    script.dispatchEvent(new Event('load'));
    await expect(load).rejects.toThrow('Google Identity Services loaded but unavailable');
  });

  it.each([
    [150, 200],
    [311.6, 312],
    [900, 400],
  ])('a visible width of %d renders Google’s button %d wide', (visible, width) => {
    expect(googleButtonWidth(visible)).toBe(width);
  });
});
