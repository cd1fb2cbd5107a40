// Records exchanged with the service (wire names, snake_case) and the rows of the offline database.
//
// Records travel whole: every type is open (`[key: string]: unknown`) so fields the client does not
// read survive caching and being handed on. Parsing keeps the JSON object itself; nothing here copies
// records field by field.

/** Extra fields the service may send that the client carries along untouched. */
export interface OpenRecord {
  [key: string]: unknown;
}

export interface User extends OpenRecord {
  id: string;
  email: string;
  full_name: string | null;
  title?: string | null;
  phone?: string | null;
  image?: string | null;
}

export interface AuthTokens extends OpenRecord {
  access_token: string;
  refresh_token: string;
  requires_onboarding?: boolean;
}

/** Answer of `POST /auth/refresh`: a new access token and, optionally, a new refresh token. */
export interface RefreshResponse extends OpenRecord {
  access_token: string;
  refresh_token?: string | null;
}

export interface Organization extends OpenRecord {
  id: string;
  name: string;
  slug: string;
  image?: string | null;
}

export interface OrgMember extends OpenRecord {
  id: string;
  user_id: string;
  full_name: string | null;
  email: string;
  image?: string | null;
  role_name: string;
  joined_at?: string | null;
}

export interface Permission extends OpenRecord {
  key: string;
}

export interface Role extends OpenRecord {
  id: string;
  name: string;
  permissions?: Permission[];
}

export interface Invitation extends OpenRecord {
  id: string;
  email: string;
  role_name: string;
  token?: string;
}

/** Answer of `acceptInvitation`. */
export interface AcceptInvitationResult extends OpenRecord {
  organization_id?: string | null;
}

export type ChannelType = 'public' | 'private' | 'dm' | 'group_dm';

export type NotificationPref = 'all' | 'mentions' | 'none';

export interface Channel extends OpenRecord {
  id: string;
  organization_id: string;
  name: string | null;
  type: ChannelType;
  topic?: string | null;
  description?: string | null;
  icon_emoji?: string | null;
  icon_image?: string | null;
  is_archived: boolean;
  is_starred: boolean;
  is_muted: boolean;
  notification_pref?: NotificationPref | string | null;
  unread_count: number;
  has_unread_mention: boolean;
  member_count: number;
  last_message_at?: string | null;
  created_at: string;
}

export type ChannelMemberRole = 'owner' | 'admin' | 'member';

export interface ChannelMember extends OpenRecord {
  id: string;
  channel_id: string;
  user_id: string;
  full_name: string | null;
  email: string;
  image?: string | null;
  role: ChannelMemberRole | string;
  is_starred: boolean;
  is_muted: boolean;
}

export interface Reaction extends OpenRecord {
  emoji: string;
  count: number;
  reacted_by_me: boolean;
  user_ids: string[];
}

export interface Attachment extends OpenRecord {
  id: string;
  filename: string;
  mime_type: string;
  url: string;
}

export interface Message extends OpenRecord {
  id: string;
  channel_id: string;
  author_id: string;
  author_name: string | null;
  author_image?: string | null;
  body: string;
  created_at: string;
  edited_at?: string | null;
  parent_message_id: string | null;
  reply_count: number;
  thread_last_reply_at?: string | null;
  is_pinned: boolean;
  pinned_at?: string | null;
  reactions: Reaction[];
  attachments: Attachment[];
  client_msg_id?: string | null;
}

export interface PresenceStatus extends OpenRecord {
  user_id?: string;
  emoji: string | null;
  status_text: string | null;
}

export interface NotificationPayload extends OpenRecord {
  channel_id?: string | null;
  message_id?: string | null;
}

export interface Notification extends OpenRecord {
  id: string;
  title: string;
  body: string | null;
  created_at: string;
  read_at: string | null;
  payload: NotificationPayload;
}

export interface CodeSession extends OpenRecord {
  id: string;
  title: string;
  status: string;
  active_connection_count: number;
  created_at: string;
  last_active_at?: string | null;
}

export interface MessageHit extends OpenRecord {
  message: Message;
  channel_name: string | null;
  channel_type: ChannelType;
}

/** The cached value of `listMessages` for one channel: top-level messages, newest first. */
export interface MessagePage {
  items: Message[];
  hasReachedStart: boolean;
  fromCache?: boolean;
  /** Client-only, on a fetched page: the part of the list the service's answer covers. */
  span?: PageSpan;
  /** Client-only, on a fetched page: messages inside `span` that the service no longer has. */
  removedIds?: string[];
  /**
   * Client-only: the event-gap count (core/listJournal.ts) when the service last confirmed every
   * message of the list; absent while some message was never checked since (read from the offline
   * database, or held from before a gap).
   */
  checked?: number;
  /** Client-only, on a fetched page: the list holds nothing beyond this page's messages. */
  whole?: boolean;
}

/** A stretch of a channel's list in its order (newest first); a missing end is open. */
export interface PageSpan {
  /** The oldest message covered (inclusive); null when the page reaches the start. */
  from: Pick<Message, 'id' | 'created_at'> | null;
  /** The position the page was asked to end before (exclusive); null for the newest messages. */
  to: Pick<Message, 'id' | 'created_at'> | null;
}

export interface PushSubscriptionKeys extends OpenRecord {
  p256dh: string;
  auth: string;
}

export interface PushSubscriptionInfo extends OpenRecord {
  endpoint: string;
  keys: PushSubscriptionKeys;
}

export interface VapidPublicKey extends OpenRecord {
  public_key: string;
}

// ---- local rows of the offline database (never sent as such) ----

export interface CachedChannel extends Channel {
  /** Milliseconds since the epoch, client clock. */
  cached_at: number;
  /** The whole history of the channel has been fetched once. */
  has_reached_start: boolean;
}

export interface CachedMessage extends Message {
  org_id: string;
  cached_at: number;
}

export interface CachedChannelMember extends ChannelMember {
  org_id: string;
}

export interface CachedOrgMember extends OrgMember {
  organization_id: string;
}

export interface Draft {
  /** The channel id, or "thread:" + parent message id for a thread reply. */
  id: string;
  org_id: string;
  channel_id: string;
  parent_message_id: string | null;
  /** Trimmed Markdown, never empty. */
  body: string;
  updated_at: string;
}

export type OutboxStatus = 'queued' | 'sending' | 'failed';

export interface OutboxFileInfo {
  name: string;
  mime_type: string;
  size: number;
}

export interface OutboxEntry {
  client_msg_id: string;
  org_id: string;
  channel_id: string;
  parent_message_id: string | null;
  body: string;
  created_at: string;
  status: OutboxStatus;
  attempts: number;
  files: OutboxFileInfo[];
  /** Present only while failed. */
  last_error?: string;
  /**
   * Client-only: the id of the service's message once it has been sent while some of its files are
   * still to be uploaded (`files` then lists only those).
   */
  sent_message_id?: string;
}

export interface OutboxFile {
  id: string;
  client_msg_id: string;
  name: string;
  mime_type: string;
  size: number;
  blob: Blob;
}

export interface MetaRow {
  key: string;
  value: string;
}
