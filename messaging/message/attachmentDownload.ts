// Saving an attachment under its file name. The file is fetched by the page itself with the access
// token in the Authorization header and saved from a local copy: an address carrying the token would
// be kept in the browser's history and downloads list (and synced with them), and handing it to
// the system browser would give the token away for good.
import { renewAccessToken } from '../../core/transport';
import { currentAccessToken } from '../../core/sessionTokens';
import { attachmentUrl } from '../../core/urls';
import { toast } from '../../kit/toast';

/** The toast of a file that could not be fetched. */
export const DOWNLOAD_FAILED_TEXT = "Couldn't download that file.";

async function fetchWithToken(url: string, token: string | null): Promise<Response> {
  const headers = new Headers();
  if (token) headers.set('authorization', `Bearer ${token}`);
  return fetch(url, { headers });
}

/**
 * The attachment at the service path `path` as a blob; an expired access token is renewed once
 * through the shared refresh. None when it cannot be fetched.
 */
export async function fetchAttachment(path: string): Promise<Blob | null> {
  const url = attachmentUrl(path, null);
  try {
    const token = currentAccessToken();
    let response = await fetchWithToken(url, token);
    if (response.status === 401) {
      const renewed = await renewAccessToken(token);
      if (renewed && renewed !== token) response = await fetchWithToken(url, renewed);
    }
    if (!response.ok) return null;
    return await response.blob();
  } catch {
    return null;
  }
}

/** Saves a blob as `filename` through the page's own download. */
export function saveBlob(blob: Blob, filename: string): void {
  const local = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = local;
  link.download = filename;
  link.click();
  // Kept a while: the download reads the copy after the click has been handled.
  setTimeout(() => URL.revokeObjectURL(local), 60_000);
}

/** Fetches the attachment and saves it under its file name; a failure says so in a toast. */
export async function saveAttachment(path: string, filename: string): Promise<boolean> {
  const blob = await fetchAttachment(path);
  if (!blob) {
    toast.error(DOWNLOAD_FAILED_TEXT);
    return false;
  }
  saveBlob(blob, filename);
  return true;
}
