import { Navigate, Route, Routes } from 'react-router';
import { ROUTES } from '../../core/config';
import { GitHubCallbackScreen } from '../auth/GitHubCallbackScreen';
import { InviteScreen } from '../auth/InviteScreen';
import { RegisterScreen } from '../auth/RegisterScreen';
import { SignInScreen } from '../auth/SignInScreen';
import { OnboardingScreen } from '../onboarding/OnboardingScreen';
import { ChannelPage } from '../workspace/ChannelPage';
import { ChatLanding } from '../workspace/ChatLanding';
import { DirectoryView } from '../directory/DirectoryView';
import { DraftsView } from '../drafts/DraftsView';
import { PinnedView } from '../pinned/PinnedView';
import { WorkspaceLayout } from '../workspace/WorkspaceLayout';
import { GuestGuard, SignedInGuard } from './guards';

/** The route table. Fixed child paths of /chat rank above /chat/:channelId. */
export function AppRoutes() {
  return (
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
  );
}
