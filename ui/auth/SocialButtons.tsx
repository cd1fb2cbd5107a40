import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { config } from '../../core/config';
import { google } from '../../state/sessionActions';
import { Button } from '../../kit/components/Button';
import { Spinner } from '../../kit/components/Spinner';
import { useAppDispatch } from '../../state/hooks';
import { toast } from '../../kit/toast';
import { googleButtonWidth, loadGoogleIdentity, type GoogleIdentity } from './googleScript';
import { startGithubFlow } from './githubFlow';
import { destinationAfterSignIn } from './redirect';
import { whileSigningIn } from './signingIn';

export type SocialContext = 'signin' | 'signup';

function GoogleGlyph() {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden fill="currentColor">
      <path d="M21.35 11.1H12v2.98h5.35c-.23 1.4-1.66 4.1-5.35 4.1a5.95 5.95 0 0 1 0-11.9c1.84 0 3.07.78 3.78 1.45l2.57-2.48C16.72 3.73 14.57 2.8 12 2.8a9.2 9.2 0 1 0 0 18.4c5.31 0 8.83-3.73 8.83-8.99 0-.6-.07-1.06-.15-1.51Z" />
    </svg>
  );
}

function GitHubGlyph() {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden fill="currentColor">
      <path d="M12 .5a11.5 11.5 0 0 0-3.64 22.41c.58.1.79-.25.79-.56v-2c-3.2.7-3.88-1.36-3.88-1.36-.52-1.33-1.28-1.69-1.28-1.69-1.05-.71.08-.7.08-.7 1.16.08 1.77 1.19 1.77 1.19 1.03 1.76 2.7 1.25 3.36.96.1-.75.4-1.25.73-1.54-2.55-.29-5.24-1.28-5.24-5.68 0-1.26.45-2.28 1.19-3.08-.12-.29-.52-1.46.11-3.05 0 0 .97-.31 3.17 1.18a11 11 0 0 1 5.77 0c2.2-1.49 3.17-1.18 3.17-1.18.63 1.59.23 2.76.11 3.05.74.8 1.19 1.82 1.19 3.08 0 4.41-2.69 5.38-5.26 5.67.41.36.78 1.06.78 2.14v3.17c0 .31.21.67.8.56A11.5 11.5 0 0 0 12 .5Z" />
    </svg>
  );
}

function useRootIsDark(): boolean {
  const [dark, setDark] = useState(() => document.documentElement.classList.contains('dark'));
  useEffect(() => {
    const root = document.documentElement;
    const observer = new MutationObserver(() => setDark(root.classList.contains('dark')));
    observer.observe(root, { attributes: true, attributeFilter: ['class'] });
    return () => observer.disconnect();
  }, []);
  return dark;
}

function useElementWidth(element: HTMLElement | null): number {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    if (!element || typeof ResizeObserver === 'undefined') return;
    // The observer reports the first size as soon as it starts watching.
    const observer = new ResizeObserver(() => setWidth(element.getBoundingClientRect().width));
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return width;
}

/** Google's own button laid transparently over ours, so the click is Google's. */
function GoogleButton({
  context,
  redirect,
  disabled,
  exchanging,
  onExchange,
}: {
  context: SocialContext;
  redirect: string | null;
  disabled: boolean;
  exchanging: boolean;
  onExchange: (running: boolean) => void;
}) {
  const dispatch = useAppDispatch();
  const navigate = useNavigate();
  const [identity, setIdentity] = useState<GoogleIdentity | null>(null);
  const [visible, setVisible] = useState<HTMLButtonElement | null>(null);
  const overlayRef = useRef<HTMLDivElement>(null);
  const dark = useRootIsDark();
  const width = useElementWidth(visible);

  const onCredential = useCallback(
    async (credential: string | undefined) => {
      if (!credential) return;
      onExchange(true);
      try {
        await whileSigningIn(async () => {
          const result = await dispatch(google(credential)).unwrap();
          toast.success(context === 'signup' ? 'Welcome to Zelto.' : 'Welcome back.');
          navigate(destinationAfterSignIn(redirect, result.requiresOnboarding));
        });
      } catch (failure) {
        toast.error(typeof failure === 'string' ? failure : 'Google sign-in failed');
      } finally {
        onExchange(false);
      }
    },
    [context, dispatch, navigate, onExchange, redirect],
  );
  const credentialRef = useRef(onCredential);
  useEffect(() => {
    credentialRef.current = onCredential;
  }, [onCredential]);

  useEffect(() => {
    // Without a client id Google can't sign anyone in: don't fetch its script at all.
    if (!config.GOOGLE_CLIENT_ID) return;
    let alive = true;
    loadGoogleIdentity().then(
      (loaded) => {
        if (!alive) return;
        loaded.initialize({
          client_id: config.GOOGLE_CLIENT_ID,
          callback: (response) => void credentialRef.current(response.credential),
          use_fedcm_for_prompt: true,
        });
        setIdentity(loaded);
      },
      () => {
        // Google stays unavailable; a click on our button says so.
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  // Render again on every theme switch and every resize of the visible button.
  useEffect(() => {
    const overlay = overlayRef.current;
    if (!identity || !overlay || width === 0) return;
    overlay.replaceChildren();
    identity.renderButton(overlay, {
      type: 'standard',
      theme: dark ? 'filled_black' : 'outline',
      size: 'large',
      text: context === 'signup' ? 'signup_with' : 'continue_with',
      shape: 'rectangular',
      logo_alignment: 'center',
      width: googleButtonWidth(width),
    });
  }, [identity, dark, width, context]);

  const overlayActive = identity !== null && !disabled && !exchanging;
  return (
    <div className="relative">
      <Button
        ref={setVisible}
        variant="outline"
        size="lg"
        className="w-full"
        disabled={disabled || exchanging}
        onClick={() => {
          if (!identity) toast.info('Google sign-in is unavailable right now.');
        }}
      >
        {exchanging ? <Spinner /> : <GoogleGlyph />} Google
      </Button>
      <div
        ref={overlayRef}
        aria-hidden
        className="absolute inset-0 overflow-hidden opacity-0"
        style={{ pointerEvents: overlayActive ? 'auto' : 'none' }}
        data-testid="google-overlay"
      />
    </div>
  );
}

/** The Google and GitHub buttons of the browser sign-in and registration screens. */
export function SocialButtons({
  context,
  redirect,
  disabled,
}: {
  context: SocialContext;
  redirect: string | null;
  disabled: boolean;
}) {
  const [exchanging, setExchanging] = useState(false);
  const busy = disabled || exchanging;
  const onGithub = () => {
    if (!config.GITHUB_CLIENT_ID) {
      toast.info(`GitHub ${context === 'signup' ? 'sign-up' : 'sign-in'} is coming soon.`);
      return;
    }
    startGithubFlow(redirect);
  };
  return (
    <div className="grid grid-cols-2 gap-2.5">
      <Button variant="outline" size="lg" className="w-full" disabled={busy} onClick={onGithub}>
        <GitHubGlyph /> GitHub
      </Button>
      <GoogleButton
        context={context}
        redirect={redirect}
        disabled={disabled}
        exchanging={exchanging}
        onExchange={setExchanging}
      />
    </div>
  );
}
