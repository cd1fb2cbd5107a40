import { ROUTES } from '../../core/config';

/**
 * The "redirect" query value when it names a page of this app. Anything else (another origin,
 * "//host", a scheme) is dropped so that a crafted sign-in link can't send the user off-site.
 */
export function safeRedirect(value: string | null | undefined): string | null {
  if (!value || !value.startsWith('/')) return null;
  if (value.startsWith('//') || value.startsWith('/\\')) return null;
  return value;
}

/** A path with the "redirect" query value carried along, URL-encoded; the path alone without one. */
export function withRedirect(path: string, redirect: string | null): string {
  return redirect ? `${path}?redirect=${encodeURIComponent(redirect)}` : path;
}

/** Where a successful sign-in leads: the redirect, else onboarding for a new account, else the chat. */
export function destinationAfterSignIn(redirect: string | null, requiresOnboarding: boolean): string {
  if (redirect) return redirect;
  return requiresOnboarding ? ROUTES.ONBOARDING : ROUTES.CHAT;
}
