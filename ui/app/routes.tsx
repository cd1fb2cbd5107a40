import { lazy, Suspense, type ComponentType } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import { ROUTES } from '../../core/config';
import { ErrorBoundary, FailedPart } from '../../kit/components/ErrorBoundary';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { GuestGuard, SignedInGuard } from './guards';

/** A screen loaded on first use, so the first screen brings only its own code; `preload` starts
 *  loading it ahead of time. */
function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>) {
  const Screen = lazy(() => load().then((component) => ({ default: component })));
  return Object.assign(Screen, { preload: () => void load().catch(() => {}) });
}

const SignInScreen = lazyScreen(() => import('../auth/SignInScreen').then((m) => m.SignInScreen));
const RegisterScreen = lazyScreen(() => import('../auth/RegisterScreen').then((m) => m.RegisterScreen));
const GitHubCallbackScreen = lazyScreen(() =>
  import('../auth/GitHubCallbackScreen').then((m) => m.GitHubCallbackScreen),
);
const InviteScreen = lazyScreen(() => import('../auth/InviteScreen').then((m) => m.InviteScreen));
const OnboardingScreen = lazyScreen(() =>
  import('../onboarding/OnboardingScreen').then((m) => m.OnboardingScreen),
);
const WorkspaceLayout = lazyScreen(() =>
  import('../workspace/WorkspaceLayout').then((m) => m.WorkspaceLayout),
);
const ChatLanding = lazyScreen(() => import('../workspace/ChatLanding').then((m) => m.ChatLanding));
const ChannelPage = lazyScreen(() => import('../workspace/ChannelPage').then((m) => m.ChannelPage));
const PinnedView = lazyScreen(() => import('../pinned/PinnedView').then((m) => m.PinnedView));
const DirectoryView = lazyScreen(() => import('../directory/DirectoryView').then((m) => m.DirectoryView));
const DraftsView = lazyScreen(() => import('../drafts/DraftsView').then((m) => m.DraftsView));

/** Starts loading the screens the session will most likely show first, while it is restored. */
export function preloadFirstScreens(signedIn: boolean): void {
  if (signedIn) {
    WorkspaceLayout.preload();
    ChannelPage.preload();
  } else {
    SignInScreen.preload();
    // Each links to the other: the second is there by the time a link to it is followed.
    RegisterScreen.preload();
  }
}

const loading = <CenteredSpinner className="h-full bg-background" size={24} />;

/** The route table. Fixed child paths of /chat rank above /chat/:channelId. */
export function AppRoutes() {
  return (
    <ErrorBoundary fallback={<FailedPart className="h-full bg-background" />}>
      <Suspense fallback={loading}>
        <Routes>
          <Route
            path={ROUTES.LOGIN}
            element={
              <GuestGuard>
                <SignInScreen />
              </GuestGuard>
            }
          />
          <Route
            path={ROUTES.REGISTER}
            element={
              <GuestGuard>
                <RegisterScreen />
              </GuestGuard>
            }
          />
          <Route path="/auth/github/callback" element={<GitHubCallbackScreen />} />
          <Route path="/invite/:token" element={<InviteScreen />} />
          <Route
            path={ROUTES.ONBOARDING}
            element={
              <SignedInGuard>
                <OnboardingScreen />
              </SignedInGuard>
            }
          />
          <Route
            element={
              <SignedInGuard>
                <WorkspaceLayout />
              </SignedInGuard>
            }
          >
            <Route path={ROUTES.CHAT} element={<ChatLanding />} />
            <Route path="/chat/pinned" element={<PinnedView />} />
            <Route path="/chat/directory" element={<DirectoryView />} />
            <Route path="/chat/drafts" element={<DraftsView />} />
            <Route path="/chat/:channelId" element={<ChannelPage />} />
          </Route>
          <Route path="/" element={<Navigate to={ROUTES.CHAT} replace />} />
          <Route path="*" element={<Navigate to={ROUTES.CHAT} replace />} />
        </Routes>
      </Suspense>
    </ErrorBoundary>
  );
}
