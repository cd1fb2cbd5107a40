import { describe, expect, it } from 'vitest';
import { parseRealtimeEvent } from './realtimeEvents';

const message = { id: 'm1', channel_id: 'c1', author_id: 'u', body: 'hi', extra: { kept: true } };

describe('parseRealtimeEvent', () => {
  it.each<[string, unknown, unknown]>([
    [
      'a created message, carried whole',
      { type: 'message.created', data: message },
      { type: 'message.created', message },
    ],
    [
      'a text frame',
      JSON.stringify({ type: 'reaction.added', data: message }),
      { type: 'reaction.added', message },
    ],
    [
      'a deletion without a channel',
      { type: 'message.deleted', data: { message_id: 'm1' } },
      { type: 'message.deleted', channelId: null, messageId: 'm1' },
    ],
    [
      'typing in a thread',
      { type: 'typing', channel_id: 'c1', data: { user_id: 'u', thread_id: 'p' } },
      { type: 'typing', channelId: 'c1', userId: 'u', threadId: 'p' },
    ],
    [
      'slate editing without a title',
      { type: 'code_session.editing', channel_id: 'c1', data: { user_id: 'u', session_id: 's' } },
      { type: 'code_session.editing', channelId: 'c1', userId: 'u', sessionId: 's', title: '' },
    ],
    [
      'a slate list change without an id',
      { type: 'code_session.deleted', data: {} },
      { type: 'code_session.deleted', sessionId: null },
    ],
    [
      'a cleared status',
      { type: 'presence.status', data: { user_id: 'u', emoji: null, status_text: '' } },
      { type: 'presence.status', userId: 'u', emoji: null, text: '' },
    ],
  ])('parses %s', (_name, frame, expected) => {
    expect(parseRealtimeEvent(frame)).toEqual(expected);
  });

  it.each<[string, unknown]>([
    ['an unknown type', { type: 'channel.renamed', channel_id: 'c1', data: { id: 'c1' } }],
    ['no type', { data: message }],
    ['text that is not JSON', '{"type":'],
    ['a message without its channel', { type: 'message.updated', data: { id: 'm1' } }],
    ['a message event without a message', { type: 'message.created', data: null }],
    ['typing without a channel', { type: 'typing', data: { user_id: 'u' } }],
    [
      'slate editing without a channel',
      { type: 'code_session.editing', data: { user_id: 'u', session_id: 's' } },
    ],
    ['presence without a user', { type: 'presence.online', data: {} }],
    ['a deletion without a message id', { type: 'message.deleted', channel_id: 'c1', data: {} }],
    ['a list', [{ type: 'typing' }]],
  ])('drops %s', (_name, frame) => {
    expect(parseRealtimeEvent(frame)).toBeNull();
  });
});
