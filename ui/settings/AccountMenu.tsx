import { BellOff, BellRing, LogOut, Settings, Smile, UserRound } from 'lucide-react';
import { lazy, Suspense, useState } from 'react';
import { useNavigate } from 'react-router';
import { ROUTES } from '../../core/config';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { Avatar } from '../../kit/pieces/Avatar';
import { StatusLine } from '../../kit/pieces/StatusEmoji';
import { useWebPush } from '../../messaging/notifications/webPush';
import { useAppDispatch, useAppSelector } from '../../state/hooks';
import { selectMe } from '../../state/selectors';
import { logoutUser } from '../../state/sessionActions';

// The dialogs load on first use: most sessions never open them.
const StatusDialog = lazy(() => import('./StatusDialog').then((m) => ({ default: m.StatusDialog })));
const ProfileDialog = lazy(() => import('./ProfileDialog').then((m) => ({ default: m.ProfileDialog })));
const PreferencesDialog = lazy(() =>
  import('./PreferencesDialog').then((m) => ({ default: m.PreferencesDialog })),
);

type OpenDialog = 'status' | 'profile' | 'preferences' | null;

function WebPushItem({ push }: { push: ReturnType<typeof useWebPush> }) {
  if (push.permission === 'unsupported' || push.permission === 'denied') return null;
  // Failures are not reported: the item simply stays as it was.
  const run = () => void (push.isSubscribed ? push.disable() : push.enable()).catch(() => {});
  return (
    <DropdownMenuItem disabled={push.isBusy} onSelect={run}>
      {push.isSubscribed ? <BellOff /> : <BellRing />}
      {push.isSubscribed ? 'Disable notifications' : 'Enable notifications'}
    </DropdownMenuItem>
  );
}

/** The user's own avatar in every workspace header: status, profile, preferences and signing out. */
export function AccountMenu() {
  const dispatch = useAppDispatch();
  const navigate = useNavigate();
  const user = useAppSelector(selectMe);
  const push = useWebPush();
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const name = user?.full_name?.trim() || user?.email || '?';

  const logOut = async () => {
    // Turning push off for this device must not hold up signing out.
    void push.disable().catch(() => {});
    await dispatch(logoutUser());
    navigate(ROUTES.LOGIN);
  };

  const close = (open: boolean) => {
    if (!open) setDialog(null);
  };

  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <button
            type="button"
            aria-label="Account menu"
            className="ml-1 rounded-full focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            <Avatar name={name} image={user?.image} userId={user?.id} size="sm" showPresence />
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="w-56">
          <div className="flex items-center gap-2 px-2 py-1.5">
            <Avatar name={name} image={user?.image} userId={user?.id} size="md" decorative />
            <div className="min-w-0">
              <div className="truncate text-sm font-semibold">{name}</div>
              {user?.id ? <StatusLine userId={user.id} /> : null}
              {user?.email ? (
                <div className="truncate text-xs text-muted-foreground">{user.email}</div>
              ) : null}
            </div>
          </div>
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={() => setDialog('status')}>
            <Smile /> Set a status
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={() => setDialog('profile')}>
            <UserRound /> Edit profile
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={() => setDialog('preferences')}>
            <Settings /> Preferences
          </DropdownMenuItem>
          <WebPushItem push={push} />
          <DropdownMenuSeparator />
          <DropdownMenuItem
            className="text-destructive data-[highlighted]:bg-destructive-soft"
            onSelect={() => void logOut()}
          >
            <LogOut /> Log out
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <Suspense fallback={null}>
        {dialog === 'status' ? <StatusDialog open onOpenChange={close} /> : null}
        {dialog === 'profile' ? <ProfileDialog open onOpenChange={close} /> : null}
        {dialog === 'preferences' ? <PreferencesDialog open onOpenChange={close} /> : null}
      </Suspense>
    </>
  );
}
