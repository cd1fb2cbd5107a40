import { describe, expect, it } from 'vitest';
import { describeSlateActivity, filterSlates, renamedTitle } from './slateRules';

const created = '2026-03-01T10:00:00.000Z';
const at = (ms: number) => new Date(Date.parse(created) + ms).toISOString();
const now = Date.parse(created) + 2 * 3600_000;

describe('slate rules', () => {
  it.each([
    { lastActive: at(4000), expected: 'Created about 2 hours ago' },
    { lastActive: at(5000), expected: 'Created about 2 hours ago' },
    { lastActive: at(6000), expected: 'Edited about 2 hours ago' },
    { lastActive: at(2 * 3600_000 - 10_000), expected: 'Edited less than a minute ago' },
    { lastActive: null, expected: 'Created about 2 hours ago' },
    { lastActive: undefined, expected: 'Created about 2 hours ago' },
  ])('describes last_active_at $lastActive as "$expected"', ({ lastActive, expected }) => {
    expect(describeSlateActivity({ created_at: created, last_active_at: lastActive }, now)).toBe(expected);
  });

  it('keeps the slates whose title holds the trimmed query in any case, in order', () => {
    const slates = [{ title: 'Release Plan' }, { title: 'notes' }, { title: 'PLANNING' }, { title: '' }];
    expect(filterSlates(slates, '  plan ')).toEqual([{ title: 'Release Plan' }, { title: 'PLANNING' }]);
    expect(filterSlates(slates, '   ')).toEqual(slates);
    expect(filterSlates(slates, 'xyz')).toEqual([]);
  });

  it.each([
    { current: 'Plan', draft: 'Plan', sent: null },
    { current: 'Plan', draft: '  Plan  ', sent: null },
    { current: 'Plan', draft: '   ', sent: null },
    { current: 'Plan', draft: ' Roadmap ', sent: 'Roadmap' },
    { current: undefined, draft: 'First', sent: 'First' },
  ])('renaming "$current" to "$draft" sends $sent', ({ current, draft, sent }) => {
    expect(renamedTitle(current, draft)).toBe(sent);
  });
});
