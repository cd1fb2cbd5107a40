import { useEffect, useRef, type ReactNode } from 'react';
import { restoreSession } from '../../state/session';
import { CenteredSpinner } from '../components/Spinner';
import { useAppDispatch, useAppSelector } from '../lib/storeHooks';

/** Until the session is known, only a spinner; without a stored token the service's cookie is tried once. */
export function SessionGate({ children }: { children: ReactNode }) {
  const bootstrapped = useAppSelector((state) => state.auth.bootstrapped);
  const dispatch = useAppDispatch();
  const started = useRef(false);

  useEffect(() => {
    if (bootstrapped || started.current) return;
    started.current = true;
    void dispatch(restoreSession());
  }, [bootstrapped, dispatch]);

  if (!bootstrapped) return <CenteredSpinner className="h-full bg-background" size={24} />;
  return <>{children}</>;
}
