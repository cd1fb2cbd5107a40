import { useEffect } from 'react';
import { invokeQuietly, isDesktop } from '../desktop/bridge';
import { useAppSelector } from '../lib/storeHooks';
import { applyZoom, currentZoom, installZoomShortcuts } from '../zoom';
import { AppRoutes } from './routes';
import { DesktopFrame } from './DesktopFrame';
import { SessionGate } from './SessionGate';

function useRunInBackgroundSync() {
  const runInBackground = useAppSelector((state) => state.settings.runInBackground);
  useEffect(() => {
    if (!isDesktop()) return;
    void invokeQuietly('set_run_in_background', { value: runInBackground });
  }, [runInBackground]);
}

function FramedRoutes() {
  const signedIn = useAppSelector((state) => state.auth.isAuthenticated);
  const activeOrgId = useAppSelector((state) => state.workspace.activeOrgId);
  if (!isDesktop()) return <AppRoutes />;
  return (
    <DesktopFrame searchOrgId={signedIn && activeOrgId ? activeOrgId : null}>
      <AppRoutes />
    </DesktopFrame>
  );
}

/** Applies the zoom, keeps the shell told about running in the background, and gates the routes. */
export function AppRoot() {
  useEffect(() => {
    applyZoom(currentZoom());
    return installZoomShortcuts();
  }, []);
  useRunInBackgroundSync();
  return (
    <SessionGate>
      <FramedRoutes />
    </SessionGate>
  );
}
