// The update check the desktop frame starts once per start of the interface. The shell finds,
// verifies and installs the release; the user only sees a notice while it downloads and the offer
// to restart once it is installed. Failures go to the warning log and nowhere else.

import { invoke, isDesktop } from '../../core/bridge';
import { toast } from '../../kit/toast';

export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

let started = false;

export async function checkForUpdate(): Promise<void> {
  if (started || !isDesktop()) return;
  started = true;
  try {
    const update = await invoke<UpdateHandle | null>('plugin:updater|check', {});
    if (!update) return;
    const notice = toast.loading(`Downloading update ${update.version}…`);
    await invoke('plugin:updater|download_and_install', { rid: update.rid });
    toast.success(`Update ${update.version} is ready`, {
      id: notice,
      description: 'Restart to finish updating.',
      duration: Infinity,
      action: { label: 'Restart now', onClick: () => void invoke('plugin:process|restart').catch(() => {}) },
    });
  } catch (error) {
    console.warn('Update check failed:', error);
  }
}
