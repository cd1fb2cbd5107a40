import { ThemeToggle } from '../../kit/theme/ThemeToggle';
import { AccountMenuSlot, NotificationBellSlot } from './slots';

/** The bell, the theme toggle and the account menu at the right end of every workspace header. */
export function PageHeaderTools({ orgId }: { orgId: string }) {
  return (
    <div className="flex items-center gap-1">
      <NotificationBellSlot orgId={orgId} />
      <ThemeToggle size="sm" />
      <AccountMenuSlot />
    </div>
  );
}
