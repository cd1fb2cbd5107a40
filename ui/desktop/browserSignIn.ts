// Hook point for the desktop sign-in through the system browser (loopback redirect). The loopback
// flow registers itself with `setDesktopBrowserSignIn`; until it does, the operation fails with the
// sign-in's own fallback message, which the screens show like any other failure.

export interface BrowserSignInTokens {
  access_token: string;
  refresh_token: string;
}

type BrowserSignIn = () => Promise<BrowserSignInTokens>;

let implementation: BrowserSignIn | null = null;

export function setDesktopBrowserSignIn(signIn: BrowserSignIn | null): void {
  implementation = signIn;
}

export function desktopBrowserSignIn(): Promise<BrowserSignInTokens> {
  if (!implementation) return Promise.reject(new Error("Couldn't finish signing in"));
  return implementation();
}
