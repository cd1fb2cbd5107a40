// The update check the desktop frame starts once per start of the interface. The shell finds,
// verifies and installs the release; the user only sees a notice while it downloads and the offer
// to restart once it is installed. Failures go to the warning log and nowhere else.

import { invoke, invokeWithChannel, isDesktop } from '../../core/bridge';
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

interface DownloadEvent {
  event: 'Started' | 'Progress' | 'Finished';
  data?: { contentLength?: number | null; chunkLength?: number };
}

const MB = 1024 * 1024;

/**
 * Turns the shell's download events into the notice's progress line: a percentage when the size is
 * known, else the megabytes received. The line changes only when its text does.
 */
export function downloadProgress(show: (line: string) => void): (message: unknown) => void {
  let total: number | null = null;
  let received = 0;
  let last = '';
  return (message) => {
    const { event, data } = (message ?? {}) as DownloadEvent;
    if (event === 'Started')
      total = data?.contentLength && data.contentLength > 0 ? data.contentLength : null;
    else if (event === 'Progress') received += data?.chunkLength ?? 0;
    else if (event === 'Finished') received = total ?? received;
    else return;
    const line = total
      ? `${Math.min(100, Math.floor((received / total) * 100))}% of ${(total / MB).toFixed(1)} MB`
      : `${(received / MB).toFixed(1)} MB`;
    if (line !== last) show((last = line));
  };
}

export async function checkForUpdate(): Promise<void> {
  if (started || !isDesktop()) return;
  started = true;
  try {
    const update = await invoke<UpdateHandle | null>('plugin:updater|check', {});
    if (!update) return;
    const title = `Downloading update ${update.version}…`;
    const notice = toast.loading(title);
    const progress = downloadProgress((shown) => toast.loading(title, { id: notice, description: shown }));
    await invokeWithChannel('plugin:updater|download_and_install', { rid: update.rid }, 'onEvent', progress);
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
