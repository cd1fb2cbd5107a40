import { beforeEach, describe, expect, it } from 'vitest';
import { LAST_CHANNEL_KEY, STORAGE_KEYS } from '../core/config';
import { outboxLoaded, outboxRemoved, outboxSlice, outboxUpserted } from './outboxSlice';
import {
  clearSlateSession,
  clearTyping,
  presenceSlice,
  setUserStatuses,
  slateSessionChanged,
  slateUserEditing,
  userTyping,
  userWentOnline,
} from './presenceSlice';
import { parseSettings, persistSettings, setNotificationSound, settingsSlice } from './settingsSlice';
import { persistWorkspace, setActiveOrg, setLastChannel, workspaceSlice } from './workspaceSlice';
import { outboxEntry } from './testFixtures';

beforeEach(() => localStorage.clear());

describe('settings', () => {
  it.each([
    {
      stored: null,
      expected: { notificationsEnabled: true, notificationSound: 'ping', runInBackground: true },
    },
    {
      stored: '{"notificationSound":"pop"}',
      expected: { notificationsEnabled: true, notificationSound: 'pop', runInBackground: true },
    },
    {
      stored: '{"runInBackground":false,"zoomHint":2}',
      expected: {
        notificationsEnabled: true,
        notificationSound: 'ping',
        runInBackground: false,
        zoomHint: 2,
      },
    },
    {
      stored: 'not json',
      expected: { notificationsEnabled: true, notificationSound: 'ping', runInBackground: true },
    },
    {
      stored: '["pop"]',
      expected: { notificationsEnabled: true, notificationSound: 'ping', runInBackground: true },
    },
  ])('stored $stored', ({ stored, expected }) => {
    expect(parseSettings(stored)).toEqual(expected);
  });

  it('reads the stored object at start and writes the whole object back on change', () => {
    localStorage.setItem(STORAGE_KEYS.CHAT_SETTINGS, '{"notificationsEnabled":false,"extra":"kept"}');
    const initial = settingsSlice.reducer(undefined, { type: 'init' });
    const action = setNotificationSound('knock');
    const next = settingsSlice.reducer(initial, action);
    persistSettings(action, next);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.CHAT_SETTINGS)!)).toEqual({
      notificationsEnabled: false,
      notificationSound: 'knock',
      runInBackground: true,
      extra: 'kept',
    });
  });
});

describe('workspace', () => {
  it('switching organisation clears the last channel, also in storage', () => {
    localStorage.setItem(STORAGE_KEYS.ACTIVE_ORG, 'org1');
    localStorage.setItem(LAST_CHANNEL_KEY, 'c1');
    let state = workspaceSlice.reducer(undefined, { type: 'init' });
    expect(state).toEqual({ activeOrgId: 'org1', lastChannelId: 'c1' });

    for (const action of [setActiveOrg('org2'), setLastChannel('c9'), setActiveOrg(null)]) {
      state = workspaceSlice.reducer(state, action);
      persistWorkspace(action, state);
    }
    expect(state).toEqual({ activeOrgId: null, lastChannelId: null });
    expect(localStorage.getItem(STORAGE_KEYS.ACTIVE_ORG)).toBeNull();
    expect(localStorage.getItem(LAST_CHANNEL_KEY)).toBeNull();
  });
});

describe('outbox', () => {
  const reduce = (actions: Parameters<typeof outboxSlice.reducer>[1][]) =>
    actions.reduce(outboxSlice.reducer, outboxSlice.reducer(undefined, { type: 'init' }));

  it('keeps each channel in created_at order, an earlier entry going first and a replaced one staying put', () => {
    const state = reduce([
      outboxLoaded([
        outboxEntry('b', 'c1', '2026-01-01T00:00:02.000Z'),
        outboxEntry('c', 'c1', '2026-01-01T00:00:03.000Z'),
      ]),
      outboxUpserted(outboxEntry('a', 'c1', '2026-01-01T00:00:01.000Z')),
      outboxUpserted({ ...outboxEntry('c', 'c1', '2026-01-01T00:00:00.000Z'), status: 'failed' }),
      outboxUpserted({ ...outboxEntry('x', 'c2', ''), created_at: undefined as unknown as string }),
    ]);
    expect(state.idsByChannel).toEqual({ c1: ['a', 'b', 'c'], c2: ['x'] });
    expect(state.byId.c!.status).toBe('failed');
  });

  it('drops a channel list when its last entry goes, and outboxLoaded starts afresh', () => {
    let state = reduce([
      outboxUpserted(outboxEntry('a', 'c1', '1')),
      outboxUpserted(outboxEntry('b', 'c2', '1')),
    ]);
    state = outboxSlice.reducer(state, outboxRemoved({ client_msg_id: 'a', channel_id: 'c1' }));
    expect(state).toEqual({ byId: { b: outboxEntry('b', 'c2', '1') }, idsByChannel: { c2: ['b'] } });
    state = outboxSlice.reducer(state, outboxLoaded([]));
    expect(state).toEqual({ byId: {}, idsByChannel: {} });
  });
});

describe('presence', () => {
  const reduce = (actions: Parameters<typeof presenceSlice.reducer>[1][]) =>
    actions.reduce(presenceSlice.reducer, presenceSlice.reducer(undefined, { type: 'init' }));

  it('keeps users unique and only statuses with content', () => {
    const state = reduce([
      userWentOnline('u1'),
      userWentOnline('u1'),
      setUserStatuses([
        { user_id: 'u1', emoji: '🌴', status_text: null },
        { user_id: 'u2', emoji: '', status_text: '' },
      ]),
      userTyping({ channelId: 'c1', userId: 'u1' }),
      userTyping({ channelId: 'c1', userId: 'u1' }),
      clearTyping({ channelId: 'c1', userId: 'u1' }),
      clearTyping({ channelId: 'c2', userId: 'u1' }),
    ]);
    expect(state.onlineUserIds).toEqual(['u1']);
    expect(state.statusByUserId).toEqual({ u1: { emoji: '🌴', text: null } });
    expect(state.typingByChannel).toEqual({ c1: [] });
  });

  it('tracks slate editing and change notices', () => {
    const state = reduce([
      slateSessionChanged({ channelId: 'c1', sessionId: 's1', title: 'Plan', userId: 'u1' }),
      slateSessionChanged({ channelId: 'c1', sessionId: 's2', title: 'Spec', userId: 'u2' }),
      // u1 editing s1 again supersedes u1's own change notice; u3 editing s2 does not touch u2's.
      slateUserEditing({ channelId: 'c1', userId: 'u1', sessionId: 's1', title: 'Plan' }),
      slateUserEditing({ channelId: 'c1', userId: 'u3', sessionId: 's2', title: 'Spec' }),
    ]);
    expect(Object.keys(state.slateChangesByChannel.c1!)).toEqual(['s2']);
    const cleared = presenceSlice.reducer(state, clearSlateSession({ channelId: 'c1', sessionId: 's2' }));
    expect(cleared.slateChangesByChannel.c1).toEqual({});
    expect(cleared.slateEditingByChannel.c1).toEqual({ u1: { sessionId: 's1', title: 'Plan' } });
  });
});
