// Whether a new message is announced, and the words of the announcement. Pure rules: the caller
// reads the store, the route and the window's attention and passes them in.
import { mentionsUser } from '../core/bodyTokens';
import type { Channel, Message } from '../core/records';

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
const WHITE_SPACE = /\s+/g;

/** The stored text as one plain line: mentions named generically, Markdown marks and link targets gone. */
export function notificationPreview(text: string, limit = NOTIFICATION_PREVIEW_LIMIT): string {
  const plain = text
    .replace(MENTION_TOKEN, '@mention')
    .replace(MARKS, '')
    .replace(IMAGE, '')
    .replace(LINK, '$1')
    .replace(WHITE_SPACE, ' ')
    .trim();
  if (plain.length <= limit) return plain;
  // Counted in characters, not UTF-16 units, so an emoji is never cut in half.
  const characters = Array.from(plain);
  if (characters.length <= limit) return plain;
  return `${characters.slice(0, limit - 1).join('')}…`;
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
