import { describe, expect, it } from 'vitest';
import { slugFor } from './slug';

describe('workspace slug', () => {
  it.each([
    ['Acme Inc.', 'acme-inc'],
    ['  Hello   World  ', 'hello-world'],
    ['Café Ünïcode', 'caf-n-code'],
    ['--Team__42--', 'team-42'],
    ['!!!', ''],
    ['already-a-slug', 'already-a-slug'],
  ])('%j gives %j', (name, slug) => {
    expect(slugFor(name)).toBe(slug);
  });
});
