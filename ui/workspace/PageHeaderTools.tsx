import { ThemeToggle } from '../../kit/theme/ThemeToggle';
import { NotificationBell } from '../notifications/NotificationBell';
import { AccountMenu } from '../settings/AccountMenu';

/** The bell, the theme toggle and the account menu at the right end of every workspace header. */
export function PageHeaderTools() {
  return (
    <div className="flex items-center gap-1">
      <NotificationBell />
      <ThemeToggle size="sm" />
      <AccountMenu />
    </div>
  );
}
