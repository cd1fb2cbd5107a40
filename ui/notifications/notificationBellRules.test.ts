import { describe, expect, it } from 'vitest';
import { countBadgeText } from '../workspace/channelListRules';
import { notificationAge, notificationTarget, unreadNotificationCount } from './notificationBellRules';

describe('notification bell rules', () => {
  it.each([
    [0, null],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
  ])('an unread count of %d reads %j', (count, text) => {
    expect(countBadgeText(count)).toBe(text);
  });

  it('counts the entries without a read time, an empty read time counting as unread', () => {
    expect(
      unreadNotificationCount([{ read_at: null }, { read_at: '' }, { read_at: '2026-01-01T00:00:00Z' }]),
    ).toBe(2);
    expect(unreadNotificationCount(undefined)).toBe(0);
  });

  it.each([
    [{ channel_id: 'c1', message_id: 'm1' }, '/chat/c1?m=m1'],
    [{ channel_id: 'c1' }, '/chat/c1'],
    [{ message_id: 'm1' }, null],
    [{}, null],
  ])('payload %j leads to %j', (payload, target) => {
    expect(notificationTarget({ payload })).toBe(target);
  });

  const now = new Date('2026-03-01T12:00:00Z');
  it.each([
    ['2026-03-01T11:59:40Z', 'less than a minute ago'],
    ['2026-03-01T11:55:00Z', '5 minutes ago'],
    ['2026-03-01T10:00:00Z', 'about 2 hours ago'],
    ['2026-02-27T12:00:00Z', '2 days ago'],
    ['2025-12-01T12:00:00Z', '3 months ago'],
    ['2026-03-01T12:00:30Z', 'less than a minute ago'], // a service clock slightly ahead
  ])('created %s reads %j', (createdAt, text) => {
    expect(notificationAge(createdAt, now)).toBe(text);
  });
});
