import { WifiOff } from 'lucide-react';
import { useEffect } from 'react';
import { Navigate, Outlet, useLocation, useNavigate } from 'react-router';
import { chatApi } from '../../core/chatApi';
import { ROUTES } from '../../core/config';
import { GOTO_CHANNEL_EVENT } from '../../messaging/notifications/notificationActivation';
import { bindCacheToUser } from '../../state/offlineCache';
import { prefillChannelList } from '../../state/prefill';
import { setActiveOrg } from '../../state/workspaceSlice';
import { ErrorBoundary, FailedPart } from '../../kit/components/ErrorBoundary';
import { CenteredSpinner } from '../../kit/components/Spinner';
import { useAppDispatch, useAppSelector } from '../../state/hooks';
import { selectActiveOrgId, selectMyId } from '../../state/selectors';
import { updateAppBadge } from './appBadge';
import type { WorkspaceContext } from './context';
import { unreadTotal } from './channelListRules';
import { Sidebar } from './Sidebar';
import { OutboxStarter } from '../../messaging/outbox/OutboxStarter';
import { RealtimeProvider } from '../../messaging/realtime/realtimeProvider';
import { NotificationActionSlot } from './slots';

/** Opens the channel a clicked notification names. */
function GotoChannelListener() {
  const navigate = useNavigate();
  useEffect(() => {
    const onGoto = (event: Event) => {
      const channelId = (event as CustomEvent<unknown>).detail;
      if (typeof channelId === 'string' && channelId) navigate(`/chat/${channelId}`);
    };
    window.addEventListener(GOTO_CHANNEL_EVENT, onGoto);
    return () => window.removeEventListener(GOTO_CHANNEL_EVENT, onGoto);
  }, [navigate]);
  return null;
}

/** Keeps the desktop badge on the active organisation's unread total. */
function AppBadgeUpdater({ orgId }: { orgId: string }) {
  const total = unreadTotal(chatApi.useListMyChannelsQuery({ orgId }).data);
  useEffect(() => {
    void updateAppBadge(total);
  }, [total]);
  return null;
}

export function WorkspaceLayout() {
  const dispatch = useAppDispatch();
  const organizations = chatApi.useListOrganizationsQuery();
  const storedOrgId = useAppSelector(selectActiveOrgId);
  const userId = useAppSelector(selectMyId);
  const { pathname } = useLocation();
  const list = organizations.data ?? [];
  const orgId =
    list.length === 0 ? null : list.some((org) => org.id === storedOrgId) ? storedOrgId : list[0]!.id;

  useEffect(() => {
    if (orgId && orgId !== storedOrgId) dispatch(setActiveOrg(orgId));
  }, [dispatch, orgId, storedOrgId]);

  // Leaving the workspace (signing out) clears the badge.
  useEffect(() => () => void updateAppBadge(0), []);

  useEffect(() => {
    if (!userId || !orgId) return;
    let alive = true;
    void bindCacheToUser(userId).then(() => {
      if (alive) void dispatch(prefillChannelList(orgId));
    });
    return () => {
      alive = false;
    };
  }, [dispatch, orgId, userId]);

  if (organizations.isLoading) return <CenteredSpinner size={24} className="h-full bg-background" />;
  if (!orgId) {
    if (organizations.isError) {
      return (
        <div className="flex h-full flex-col items-center justify-center gap-2 bg-background p-6 text-center">
          <WifiOff className="mb-2 h-8 w-8 text-muted-foreground" />
          <h1 className="text-lg font-semibold">You're offline</h1>
          <p className="max-w-sm text-sm text-muted-foreground">
            Reconnect to load your workspaces — your cached chats will appear here.
          </p>
        </div>
      );
    }
    if (organizations.isFetching) return <CenteredSpinner size={24} className="h-full bg-background" />;
    return <Navigate to={ROUTES.ONBOARDING} replace />;
  }

  const context: WorkspaceContext = { orgId };
  return (
    <RealtimeProvider key={orgId} orgId={orgId}>
      <OutboxStarter />
      <NotificationActionSlot orgId={orgId} />
      <GotoChannelListener />
      <AppBadgeUpdater orgId={orgId} />
      <div className="flex h-full min-h-0 w-full bg-background">
        <Sidebar orgId={orgId} organizations={list} />
        <main className="flex min-w-0 flex-1 flex-col">
          {/* A failing page leaves the sidebar usable; opening another page tries again. */}
          <ErrorBoundary fallback={<FailedPart />} resetKey={pathname}>
            <Outlet context={context} />
          </ErrorBoundary>
        </main>
      </div>
    </RealtimeProvider>
  );
}
