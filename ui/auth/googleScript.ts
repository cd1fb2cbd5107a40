// Loading Google's Identity Services client once per page, shared by every Google button.

export const GOOGLE_IDENTITY_SCRIPT_URL = 'https://accounts.google.com/gsi/client';

export interface GoogleButtonOptions {
  type: 'standard';
  theme: 'outline' | 'filled_black';
  size: 'large';
  text: 'signup_with' | 'continue_with';
  shape: 'rectangular';
  logo_alignment: 'center';
  width: number;
}

export interface GoogleIdentity {
  initialize(options: {
    client_id: string;
    callback: (response: { credential?: string }) => void;
    use_fedcm_for_prompt?: boolean;
  }): void;
  renderButton(parent: HTMLElement, options: GoogleButtonOptions): void;
}

interface GoogleWindow {
  google?: { accounts?: { id?: GoogleIdentity } };
}

export function googleIdentity(): GoogleIdentity | undefined {
  return (window as unknown as GoogleWindow).google?.accounts?.id;
}

let pending: Promise<GoogleIdentity> | null = null;

/**
 * Answers the identity object, loading the script when needed. A failed load is forgotten so that
 * the next attempt starts over.
 */
export function loadGoogleIdentity(doc: Document = document): Promise<GoogleIdentity> {
  const present = googleIdentity();
  if (present) return Promise.resolve(present);
  if (pending) return pending;

  pending = new Promise<GoogleIdentity>((resolve, reject) => {
    const onLoad = () => {
      const identity = googleIdentity();
      if (identity) resolve(identity);
      else {
        pending = null;
        reject(new Error('Google Identity Services loaded but unavailable'));
      }
    };
    const onError = () => {
      pending = null;
      // A failed element never fires again; drop it so the next attempt loads afresh.
      script?.remove();
      reject(new Error('Failed to load Google Identity Services'));
    };
    let script = doc.querySelector<HTMLScriptElement>(`script[src="${GOOGLE_IDENTITY_SCRIPT_URL}"]`);
    if (!script) {
      script = doc.createElement('script');
      script.src = GOOGLE_IDENTITY_SCRIPT_URL;
      script.async = true;
      script.defer = true;
      doc.head.appendChild(script);
    }
    script.addEventListener('load', onLoad, { once: true });
    script.addEventListener('error', onError, { once: true });
  });
  return pending;
}

/** The rendered button's width: the visible button's, rounded and kept within 200..400 px. */
export function googleButtonWidth(visibleWidth: number): number {
  return Math.min(400, Math.max(200, Math.round(visibleWidth)));
}

/** Forgets a pending load (tests only). */
export function resetGoogleIdentityForTests(): void {
  pending = null;
}
