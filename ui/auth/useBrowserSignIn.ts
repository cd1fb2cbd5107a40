import { useState } from 'react';
import { useNavigate } from 'react-router';
import { ROUTES } from '../../core/config';
import { completeExternalLogin } from '../../state/sessionActions';
import { desktopBrowserSignIn } from '../desktop/browserSignIn';
import { useAppDispatch } from '../../state/hooks';
import { toast } from '../../kit/toast';
import { whileSigningIn } from './signingIn';

function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message || "Couldn't finish signing in";
  return 'Browser sign-in failed. Try again.';
}

/** "Continue in browser": the system browser signs in, then the store loads the user. */
export function useBrowserSignIn(redirect: string | null) {
  const dispatch = useAppDispatch();
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);
  const start = async () => {
    setBusy(true);
    try {
      await desktopBrowserSignIn();
      await whileSigningIn(async () => {
        await dispatch(completeExternalLogin()).unwrap();
        toast.success('Welcome back.');
        // Never straight to onboarding: the workspace sends a user without workspaces there.
        navigate(redirect ?? ROUTES.CHAT);
      });
    } catch (failure) {
      console.error('[desktop-auth] browser sign-in failed:', failure);
      toast.error(failureText(failure));
    } finally {
      setBusy(false);
    }
  };
  return { busy, start };
}
