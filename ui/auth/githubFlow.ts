import { config, GITHUB_OAUTH_REDIRECT_KEY, GITHUB_OAUTH_STATE_KEY } from '../../core/config';

export const GITHUB_AUTHORIZE_URL = 'https://github.com/login/oauth/authorize';
export const GITHUB_CALLBACK_PATH = '/auth/github/callback';

/** 16 random bytes as 32 lower-case hexadecimal digits. */
export function randomState(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** The authorize address; the keys in the order GitHub documents them. */
export function githubAuthorizeUrl(state: string, origin: string = window.location.origin): string {
  const query = new URLSearchParams();
  query.set('client_id', config.GITHUB_CLIENT_ID);
  query.set('redirect_uri', origin + GITHUB_CALLBACK_PATH);
  query.set('scope', 'read:user user:email');
  query.set('state', state);
  query.set('allow_signup', 'true');
  return `${GITHUB_AUTHORIZE_URL}?${query.toString()}`;
}

/** Remembers state and redirect for this window, then leaves for GitHub. */
export function startGithubFlow(
  redirect: string | null,
  go: (url: string) => void = (url) => window.location.assign(url),
): void {
  const state = randomState();
  sessionStorage.setItem(GITHUB_OAUTH_STATE_KEY, state);
  if (redirect) sessionStorage.setItem(GITHUB_OAUTH_REDIRECT_KEY, redirect);
  else sessionStorage.removeItem(GITHUB_OAUTH_REDIRECT_KEY);
  go(githubAuthorizeUrl(state));
}

export type CallbackCheck =
  { ok: true; code: string; redirect: string | null } | { ok: false; message: string };

/** Reads the authorization response; takes (and removes) the stored state once it gets that far. */
export function checkGithubCallback(query: URLSearchParams): CallbackCheck {
  const code = query.get('code');
  const error = query.get('error');
  if (error !== null || !code) {
    return {
      ok: false,
      message:
        error === 'access_denied'
          ? 'You cancelled GitHub sign-in.'
          : "GitHub didn't return a sign-in code. Please try again.",
    };
  }
  const stored = sessionStorage.getItem(GITHUB_OAUTH_STATE_KEY);
  const redirect = sessionStorage.getItem(GITHUB_OAUTH_REDIRECT_KEY);
  sessionStorage.removeItem(GITHUB_OAUTH_STATE_KEY);
  sessionStorage.removeItem(GITHUB_OAUTH_REDIRECT_KEY);
  const returned = query.get('state');
  if (!stored || !returned || stored !== returned) {
    return { ok: false, message: 'GitHub sign-in could not be verified. Please try again.' };
  }
  return { ok: true, code, redirect };
}
