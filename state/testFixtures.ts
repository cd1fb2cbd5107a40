// Small record builders for the state tests.
import type { Channel, ChannelMember, Message, OutboxEntry } from '../core/records';

export function channel(id: string, orgId = 'org1', extra: Partial<Channel> = {}): Channel {
  return {
    id,
    organization_id: orgId,
    name: id,
    type: 'public',
    is_archived: false,
    is_starred: false,
    is_muted: false,
    unread_count: 0,
    has_unread_mention: false,
    member_count: 1,
    last_message_at: null,
    created_at: '2026-01-01T00:00:00.000Z',
    ...extra,
  };
}

/** Message number `n` of a channel; higher numbers are newer. */
export function message(channelId: string, n: number, extra: Partial<Message> = {}): Message {
  return {
    id: `${channelId}-m${String(n).padStart(4, '0')}`,
    channel_id: channelId,
    author_id: 'u1',
    author_name: 'Ada',
    body: `message ${n}`,
    created_at: new Date(Date.UTC(2026, 0, 1) + n * 1000).toISOString(),
    parent_message_id: null,
    reply_count: 0,
    is_pinned: false,
    reactions: [],
    attachments: [],
    ...extra,
  };
}

export function member(channelId: string, userId: string): ChannelMember {
  return {
    id: `${channelId}:${userId}`,
    channel_id: channelId,
    user_id: userId,
    full_name: userId,
    email: `${userId}@example.com`,
    role: 'member',
    is_starred: false,
    is_muted: false,
  };
}

export function outboxEntry(id: string, channelId: string, createdAt: string): OutboxEntry {
  return {
    client_msg_id: id,
    org_id: 'org1',
    channel_id: channelId,
    parent_message_id: null,
    body: id,
    created_at: createdAt,
    status: 'queued',
    attempts: 0,
    files: [],
  };
}
