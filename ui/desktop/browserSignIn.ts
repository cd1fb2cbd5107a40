// "Continue in browser" inside the desktop app. The loopback flow is loaded the first time it runs.

export interface BrowserSignInTokens {
  access_token: string;
  refresh_token: string;
}

/** Opens the system browser, waits for its redirect and stores the tokens; rejects with the user's text. */
export async function desktopBrowserSignIn(): Promise<BrowserSignInTokens> {
  const flow = await import('./loopbackSignIn');
  return flow.desktopBrowserSignIn();
}
