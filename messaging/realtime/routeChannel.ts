// The channel the page shows, read from its address.

/** The first path segment after "/chat/": the open channel's id on a channel page. */
export function channelIdFromPath(pathname: string): string | null {
  const match = /^\/chat\/([^/]+)/.exec(pathname);
  if (!match) return null;
  try {
    return decodeURIComponent(match[1]!);
  } catch {
    return match[1]!;
  }
}
