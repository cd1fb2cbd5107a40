// Turning service references into addresses the page can load.

import { config } from './config';
import { currentAccessToken } from './session';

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
 * The download address of an attachment: the API base URL, the service path and, when a token is
 * stored, the access token as the `token` query parameter.
 */
export function attachmentUrl(path: string, token: string | null = currentAccessToken()): string {
  const url = `${config.API_BASE_URL}${path}`;
  if (!token) return url;
  return `${url}${path.includes('?') ? '&' : '?'}token=${encodeURIComponent(token)}`;
}
