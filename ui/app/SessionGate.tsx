import { useEffect, useRef, type ReactNode } from 'react';
import { restoreSession } from '../../state/sessionActions';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { useAppDispatch, useAppSelector } from '../../state/hooks';
import { selectBootstrapped } from '../../state/selectors';

/** Until the session is known, only a spinner; without a stored token the service's cookie is tried once. */
export function SessionGate({ children }: { children: ReactNode }) {
  const bootstrapped = useAppSelector(selectBootstrapped);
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
