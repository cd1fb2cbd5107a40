import { useEffect } from 'react';
import { invokeQuietly, isDesktop } from '../../core/bridge';
import { useAppSelector } from '../../state/hooks';
import { selectActiveOrgId, selectIsAuthenticated, selectRunInBackground } from '../../state/selectors';
import { applyZoom, currentZoom, installZoomShortcuts } from '../zoom';
import { AppRoutes, preloadFirstScreens } from './routes';
import { DesktopFrame } from './DesktopFrame';
import { SessionGate } from './SessionGate';

function useRunInBackgroundSync() {
  const runInBackground = useAppSelector(selectRunInBackground);
  useEffect(() => {
    if (!isDesktop()) return;
    void invokeQuietly('set_run_in_background', { value: runInBackground });
  }, [runInBackground]);
}

function FramedRoutes() {
  const signedIn = useAppSelector(selectIsAuthenticated);
  const activeOrgId = useAppSelector(selectActiveOrgId);
  if (!isDesktop()) return <AppRoutes />;
  return (
    <DesktopFrame searchOrgId={signedIn && activeOrgId ? activeOrgId : null}>
      <AppRoutes />
    </DesktopFrame>
  );
}

/** Applies the zoom, keeps the shell told about running in the background, and gates the routes. */
export function AppRoot() {
  const signedIn = useAppSelector(selectIsAuthenticated);
  useEffect(() => {
    applyZoom(currentZoom());
    return installZoomShortcuts();
  }, []);
  // While the session is restored, the code of the screen it will most likely open is fetched.
  useEffect(() => preloadFirstScreens(signedIn), [signedIn]);
  useRunInBackgroundSync();
  return (
    <SessionGate>
      <FramedRoutes />
    </SessionGate>
  );
}
