// Saving an attachment under its file name. A page saves a link's target under the `download` name
// only when the link has the page's own origin; the desktop app's page comes from its own scheme and
// the files from the service, so there the file is fetched and saved from a local copy instead.
import { openExternal } from '../core/openExternal';

export function isCrossOrigin(href: string): boolean {
  try {
    return new URL(href, window.location.href).origin !== window.location.origin;
  } catch {
    return false;
  }
}

/**
 * Saves the file at `href` as `filename` through the page's own download. When it cannot be fetched,
 * the address is opened outside the app instead, where the browser can still save it.
 */
export async function saveCrossOriginFile(href: string, filename: string): Promise<void> {
  try {
    const response = await fetch(href);
    if (!response.ok) throw new Error(`status ${response.status}`);
    const local = URL.createObjectURL(await response.blob());
    const link = document.createElement('a');
    link.href = local;
    link.download = filename;
    link.click();
    // Kept a while: the download reads the copy after the click has been handled.
    setTimeout(() => URL.revokeObjectURL(local), 60_000);
  } catch {
    await openExternal(href);
  }
}
