import { useEffect, type ReactNode } from 'react';
import { Navigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { ROUTES } from '../../core/config';
import { isOfflineError } from '../../core/transport';
import { setUser } from '../../state/authSlice';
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

/** How long a failing (but not refused) load of the user record waits before it is tried again. */
export const USER_RETRY_MS = 5000;

/**
 * Screens for signed-in users. Loads the user record when the store has none. Only a refused session
 * (the store then ends it, see the transport's refusal signal) leads to sign-in; a failing or
 * unreachable service ends nothing: the spinner stays, a service error is retried every few seconds
 * and an unreachable service when the network returns.
 */
export function SignedInGuard({ children }: { children: ReactNode }) {
  const signedIn = useAppSelector(selectIsAuthenticated);
  const user = useAppSelector(selectMe);
  const dispatch = useAppDispatch();
  const me = chatApi.useGetMeQuery(undefined, { skip: !signedIn || user !== null });
  const { refetch } = me;

  useEffect(() => {
    if (signedIn && user === null && me.data) dispatch(setUser(me.data));
  }, [dispatch, me.data, signedIn, user]);

  const retry = signedIn && user === null && me.isError && !me.isFetching && !isOfflineError(me.error);
  useEffect(() => {
    if (!retry) return;
    const timer = setTimeout(() => void refetch(), USER_RETRY_MS);
    return () => clearTimeout(timer);
  }, [refetch, retry]);

  if (!signedIn) return <Navigate to={ROUTES.LOGIN} replace />;
  if (user === null) return <CenteredSpinner />;
  return <>{children}</>;
}
