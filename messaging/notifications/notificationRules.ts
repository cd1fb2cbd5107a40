// Whether a new message is announced, and the words of the announcement. Pure rules: the caller
// reads the store, the route and the window's attention and passes them in.
import { mentionsUser } from '../../core/bodyTokens';
import type { Channel, Message } from '../../core/records';

export const NOTIFICATION_PREVIEW_LIMIT = 140;

/** What the check reads when a message arrives. */
export interface NotificationInputs {
  myId: string | null;
  notificationsEnabled: boolean;
  activeOrgId: string | null;
  /** The cached channel list of the active organisation; undefined while it has not loaded. */
  channels: readonly Channel[] | undefined;
  /** The channel of the open channel page, if any. */
  routeChannelId: string | null;
  /** The window has the focus and is visible. */
  attended: boolean;
}

export interface Announcement {
  title: string;
  body: string;
  channelId: string;
}

// Any-case hex and hyphens: the preview hides every token-shaped mention, canonical or not.
const MENTION_TOKEN = /@\{[0-9a-fA-F-]{36}\}/g;
const MARKS = /[*_`~>#]/g;
const IMAGE = /!\[[^\]]*\]\([^)]*\)/g;
const LINK = /\[([^\]]*)\]\([^)]*\)/g;
// Runs of two or more, and single white space other than a plain space (single spaces stay as they are).
const WHITE_SPACE = /\s\s+|[^\S ]/g;

/** The stored text as one plain line: mentions named generically, Markdown marks and link targets gone. */
export function notificationPreview(text: string, limit = NOTIFICATION_PREVIEW_LIMIT): string {
  const plain = text
    .replace(MENTION_TOKEN, '@mention')
    .replace(MARKS, '')
    .replace(IMAGE, '')
    .replace(LINK, '$1')
    .replace(WHITE_SPACE, ' ')
    .trim();
  return plain.length <= limit ? plain : truncate(plain, limit);
}

/** The first `limit` − 1 characters and "…" when the text has more than `limit` characters. */
function truncate(text: string, limit: number): string {
  // Counted in characters, not UTF-16 units, so an emoji is never cut in half.
  let count = 0;
  let cut = 0;
  for (let index = 0; index < text.length; count += 1) {
    if (count === limit - 1) cut = index;
    if (count === limit) return `${text.slice(0, cut)}…`;
    index += text.codePointAt(index)! > 0xffff ? 2 : 1;
  }
  return text;
}

/** "Ada · #general", "Ada · Direct message", "New message · #general". */
export function notificationTitle(
  message: Pick<Message, 'author_name'>,
  channel: Pick<Channel, 'name'>,
): string {
  const author = message.author_name?.trim() || 'New message';
  const place = channel.name ? `#${channel.name}` : 'Direct message';
  return `${author} · ${place}`;
}

/** The announcement of a created message, or null when it is not announced. */
export function newMessageAnnouncement(
  message: Pick<Message, 'author_id' | 'author_name' | 'body' | 'channel_id'>,
  inputs: NotificationInputs,
): Announcement | null {
  const { myId } = inputs;
  if (!myId || message.author_id === myId || !inputs.notificationsEnabled) return null;
  if (!inputs.activeOrgId) return null;

  const channel = inputs.channels?.find((c) => c.id === message.channel_id);
  if (!channel || channel.is_muted) return null;

  const body = typeof message.body === 'string' ? message.body : '';
  const preference = channel.notification_pref ?? 'all';
  if (preference === 'none') return null;
  if (preference === 'mentions' && !mentionsUser(body, myId)) return null;

  // The user is looking at this very channel: the timeline itself is the announcement.
  if (inputs.attended && inputs.routeChannelId === message.channel_id) return null;

  return {
    title: notificationTitle(message, channel),
    body: notificationPreview(body),
    channelId: message.channel_id,
  };
}
