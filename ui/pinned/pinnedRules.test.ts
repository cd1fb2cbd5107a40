import { describe, expect, it } from 'vitest';
import type { MessageHit } from '../../core/records';
import { message } from '../../state/testFixtures';
import { channelFacet, filterPins, isCompact, pinnedSections, personFacet } from './pinnedRules';

function pin(
  channelId: string,
  n: number,
  pinnedAt: string | null,
  extra: Partial<MessageHit['message']> = {},
  type: MessageHit['channel_type'] = 'public',
): MessageHit {
  return {
    message: message(channelId, n, { pinned_at: pinnedAt, is_pinned: true, ...extra }),
    channel_name: type === 'dm' ? null : channelId,
    channel_type: type,
  };
}

describe('pinned sections', () => {
  const hits = [
    pin('ops', 1, '2026-03-03T10:00:00.000Z'),
    pin('dev', 2, '2026-03-03T09:00:00.000Z'),
    pin('ops', 3, '2026-03-01T08:00:00.000Z'),
    pin('dev', 4, null), // pinned time falls back to created_at (January)
  ];

  it('orders rows oldest first and sections by their newest pin', () => {
    expect(pinnedSections(hits).map((s) => [s.channelId, s.hits.map((h) => h.message.id)])).toEqual([
      ['ops', ['ops-m0003', 'ops-m0001']],
      ['dev', ['dev-m0004', 'dev-m0002']],
    ]);
  });

  it('counts facets most first and labels conversations', () => {
    const withDm = [...hits, pin('d1', 5, null, { author_id: 'u2', author_name: '' }, 'dm')];
    expect(channelFacet(withDm).map((o) => [o.label, o.count])).toEqual([
      ['ops', 2],
      ['dev', 2],
      ['Direct message', 1],
    ]);
    expect(personFacet(withDm).map((o) => [o.label, o.count])).toEqual([
      ['Ada', 4],
      ['Unknown', 1],
    ]);
  });

  it('matches body, author, channel and file names, within the chosen facets', () => {
    const file = pin('ops', 6, null, {
      body: 'see file',
      attachments: [{ id: 'a', filename: 'Budget.xlsx', mime_type: 'x', size: 1, url: '' }],
    });
    const all = [...hits, file];
    const ids = (query: string, channelId: string | null = null) =>
      filterPins(all, { query, channelId, authorId: null }).map((h) => h.message.id);
    expect(ids('budget')).toEqual(['ops-m0006']);
    expect(ids(' DEV ')).toEqual(['dev-m0002', 'dev-m0004']);
    expect(ids('message 1')).toEqual(['ops-m0001']);
    expect(ids('message', 'dev')).toEqual(['dev-m0002', 'dev-m0004']);
  });
});

describe('compact pinned rows', () => {
  const at = (time: string, author = 'u1') => pin('c', 1, `2026-03-03T${time}.000Z`, { author_id: author });
  it.each([
    ['4 minutes later', at('10:00:00'), at('10:04:00'), true],
    ['6 minutes later', at('10:00:00'), at('10:06:00'), false],
    ['exactly 5 minutes later', at('10:00:00'), at('10:05:00'), false],
    ['another author', at('10:00:00'), at('10:01:00', 'u2'), false],
  ])('%s', (_case, previous, hit, compact) => {
    expect(isCompact(previous, hit)).toBe(compact);
  });

  it('never across a local midnight', () => {
    const late = new Date(2026, 2, 3, 23, 58).toISOString();
    const early = new Date(2026, 2, 4, 0, 1).toISOString();
    expect(isCompact(pin('c', 1, late), pin('c', 2, early))).toBe(false);
  });
});
