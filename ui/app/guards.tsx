import { useEffect, useRef, type ReactNode } from 'react';
import { Navigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { ROUTES } from '../../core/config';
import { isOfflineError } from '../../core/transport';
import { logout, setUser } from '../../state/authSlice';
import { isSigningIn } from '../auth/signingIn';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { useAppDispatch, useAppSelector } from '../../state/hooks';
import { selectIsAuthenticated, selectMe } from '../../state/selectors';

/** Screens for signed-out users only; a signed-in store goes to the chat. */
export function GuestGuard({ children }: { children: ReactNode }) {
  const signedIn = useAppSelector(selectIsAuthenticated);
  // A screen that is completing a sign-in navigates to its own target itself.
  if (signedIn && !isSigningIn()) return <Navigate to={ROUTES.CHAT} replace />;
  return <>{children}</>;
}

/**
 * Screens for signed-in users. Loads the user record when the store has none; when the service
 * refuses it the session is ended before going to sign-in, so the guest guard doesn't send the user
 * straight back. An unreachable service ends nothing: the spinner stays until the network returns
 * and the cache fetches the record again.
 */
export function SignedInGuard({ children }: { children: ReactNode }) {
  const signedIn = useAppSelector(selectIsAuthenticated);
  const user = useAppSelector(selectMe);
  const dispatch = useAppDispatch();
  const me = chatApi.useGetMeQuery(undefined, { skip: !signedIn || user !== null });
  const ended = useRef(false);

  useEffect(() => {
    if (signedIn && user === null && me.data) dispatch(setUser(me.data));
  }, [dispatch, me.data, signedIn, user]);

  const failed = signedIn && user === null && me.isError && !isOfflineError(me.error);
  useEffect(() => {
    if (failed && !ended.current) {
      ended.current = true;
      dispatch(logout());
    }
  }, [dispatch, failed]);

  if (!signedIn || failed) return <Navigate to={ROUTES.LOGIN} replace />;
  if (user === null) return <CenteredSpinner />;
  return <>{children}</>;
}
