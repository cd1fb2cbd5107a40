// Turning service references into addresses the page can load.

import { config } from './config';
import { currentAccessToken } from './sessionTokens';

/**
 * Image references (`image`, `author_image`, `icon_image`) are absolute URLs (beginning with
 * "http") or service paths; paths get the API base URL in front, without a token.
 */
export function resolveImageUrl(reference: string | null | undefined): string | null {
  if (!reference) return null;
  if (reference.startsWith('http')) return reference;
  return `${config.API_BASE_URL}${reference}`;
}

/**
 * The address of an attachment: the API base URL, the service path and, when a token is stored, the
 * access token as the `token` query parameter. Only for pictures drawn in the page: an address with
 * the token is never handed to the browser to open or save (files are fetched with the token in the
 * header, see messaging/message/attachmentDownload.ts); `token = null` gives the bare address.
 */
export function attachmentUrl(path: string, token: string | null = currentAccessToken()): string {
  const url = `${config.API_BASE_URL}${path}`;
  if (!token) return url;
  return `${url}${path.includes('?') ? '&' : '?'}token=${encodeURIComponent(token)}`;
}

function originOf(address: string, base?: string): string | null {
  try {
    const origin = new URL(address, base).origin;
    // Addresses of schemes without an origin (the desktop app's own, `data:`) all read "null".
    return origin === 'null' ? null : origin;
  } catch {
    return null;
  }
}

/**
 * Whether an address (absolute, or relative to the page) is served by the service itself (the API
 * base URL's origin) or by the page's own origin. Anything else is another server, which learns who
 * loads it and when.
 */
export function isServiceAddress(address: string): boolean {
  const page = typeof location === 'undefined' ? undefined : location.href;
  const origin = originOf(address, page);
  if (!origin) return false;
  if (page && origin === originOf(page)) return true;
  return config.API_BASE_URL !== '' && origin === originOf(config.API_BASE_URL);
}
