import { Minus, Plus } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { invoke, isDesktop } from '../../core/bridge';
import { Button } from '../../kit/components/Button';
import { Dialog, DialogContent, DialogHeader } from '../../kit/components/Dialog';
import { Select } from '../../kit/components/Select';
import { Switch } from '../../kit/components/Switch';
import { askNotificationPermission } from '../../messaging/notifications/notificationPermission';
import { NOTIFICATION_SOUNDS, playNotificationSound } from '../../messaging/notifications/notificationSound';
import { useAppDispatch, useAppSelector } from '../../state/hooks';
import {
  selectNotificationSound,
  selectNotificationsEnabled,
  selectRunInBackground,
} from '../../state/selectors';
import {
  setNotificationSound,
  setNotificationsEnabled,
  setRunInBackground,
  type NotificationSound,
} from '../../state/settingsSlice';
import { currentZoom, resetZoom, subscribeZoom, ZOOM_MAX, ZOOM_MIN, zoomIn, zoomOut } from '../zoom';
import { launchOnLoginDescription } from './settingsFormRules';

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="space-y-1">
      <h3 className="text-[0.6875rem] font-semibold uppercase tracking-wider text-muted-foreground">
        {title}
      </h3>
      <div className="divide-y">{children}</div>
    </section>
  );
}

function Row({
  title,
  description,
  htmlFor,
  children,
}: {
  title: string;
  description?: string;
  htmlFor?: string;
  children: ReactNode;
}) {
  return (
    <div className="flex items-center justify-between gap-4 py-3">
      <div className="min-w-0 space-y-0.5">
        <label htmlFor={htmlFor} className="text-sm font-medium">
          {title}
        </label>
        {description ? <p className="text-[0.8125rem] text-muted-foreground">{description}</p> : null}
      </div>
      <div className="flex shrink-0 items-center gap-1">{children}</div>
    </div>
  );
}

function NotificationRows() {
  const dispatch = useAppDispatch();
  const enabled = useAppSelector(selectNotificationsEnabled);
  const sound = useAppSelector(selectNotificationSound);

  const toggle = async (on: boolean) => {
    if (on) await askNotificationPermission();
    dispatch(setNotificationsEnabled(on));
  };

  const choose = (value: string) => {
    const chosen = value as NotificationSound;
    dispatch(setNotificationSound(chosen));
    playNotificationSound(chosen);
  };

  return (
    <Section title="Notifications">
      <Row
        title="Message notifications"
        description="Alert me about new messages when I'm not looking at the channel."
        htmlFor="pref-notifications"
      >
        <Switch id="pref-notifications" checked={enabled} onCheckedChange={(on) => void toggle(on)} />
      </Row>
      <Row title="Notification sound" htmlFor="pref-sound">
        <Select
          id="pref-sound"
          aria-label="Notification sound"
          className="w-36"
          disabled={!enabled}
          value={sound}
          onValueChange={choose}
          // Choosing the sound already selected plays it again, as a preview.
          onChooseAgain={(value) => playNotificationSound(value as NotificationSound)}
          options={NOTIFICATION_SOUNDS.map(({ value, label }) => ({ value, label }))}
        />
      </Row>
    </Section>
  );
}

function ZoomRow() {
  const [zoom, setZoomShown] = useState(currentZoom);
  useEffect(() => subscribeZoom(setZoomShown), []);
  return (
    <Section title="Appearance">
      <Row title="Zoom" description="Scale the whole interface. Shortcut: Ctrl + / Ctrl − / Ctrl 0.">
        <Button
          variant="outline"
          size="icon-sm"
          aria-label="Zoom out"
          disabled={zoom <= ZOOM_MIN}
          onClick={zoomOut}
        >
          <Minus className="h-4 w-4" />
        </Button>
        <Button
          variant="ghost"
          size="sm"
          aria-label="Reset zoom"
          className="w-16 tabular-nums"
          onClick={resetZoom}
        >
          {Math.round(zoom * 100)}%
        </Button>
        <Button
          variant="outline"
          size="icon-sm"
          aria-label="Zoom in"
          disabled={zoom >= ZOOM_MAX}
          onClick={zoomIn}
        >
          <Plus className="h-4 w-4" />
        </Button>
      </Row>
    </Section>
  );
}

const AUTOSTART = 'plugin:autostart';

/** The login item as the shell reports it; a failing command leaves the switch opposite the request. */
function useLaunchOnLogin(): [boolean, (on: boolean) => void] {
  const [enabled, setEnabled] = useState(false);

  useEffect(() => {
    let alive = true;
    invoke<boolean>(`${AUTOSTART}|is_enabled`).then(
      (on) => alive && setEnabled(on === true),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  const change = (on: boolean) => {
    setEnabled(on);
    void (async () => {
      try {
        await invoke(`${AUTOSTART}|${on ? 'enable' : 'disable'}`);
        setEnabled((await invoke<boolean>(`${AUTOSTART}|is_enabled`)) === true);
      } catch {
        setEnabled(!on);
      }
    })();
  };
  return [enabled, change];
}

function DesktopRows() {
  const dispatch = useAppDispatch();
  const runInBackground = useAppSelector(selectRunInBackground);
  const [launchOnLogin, setLaunchOnLogin] = useLaunchOnLogin();
  return (
    <Section title="Desktop">
      <Row
        title="Keep running in the background"
        description="When you close the window, Zelto stays in the tray and keeps receiving notifications."
        htmlFor="pref-background"
      >
        {/* The application root sends every change of the setting to the shell. */}
        <Switch
          id="pref-background"
          checked={runInBackground}
          onCheckedChange={(on) => dispatch(setRunInBackground(on))}
        />
      </Row>
      <Row
        title="Launch on login"
        description={launchOnLoginDescription(navigator.userAgent)}
        htmlFor="pref-login"
      >
        <Switch id="pref-login" checked={launchOnLogin} onCheckedChange={setLaunchOnLogin} />
      </Row>
    </Section>
  );
}

/** "Preferences": the settings of this device. Nothing of it is sent to the service. */
export function PreferencesDialog({
  open,
  onOpenChange,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-lg">
        <DialogHeader
          title="Preferences"
          description="Notifications, appearance, and app behavior on this device."
        />
        <div className="space-y-5">
          <NotificationRows />
          <ZoomRow />
          {isDesktop() ? <DesktopRows /> : null}
        </div>
      </DialogContent>
    </Dialog>
  );
}
