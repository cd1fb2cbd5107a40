import { describe, expect, it } from 'vitest';
import { positionLabel, rotate, stepIndex, zoomIn, zoomLabel, zoomOut } from './attachmentViewerRules';

describe('attachment viewer rules', () => {
  it.each([
    ['next from the first', 0, 1, 3, 0 + 1],
    ['next from the last wraps to the first', 2, 1, 3, 0],
    ['previous from the first wraps to the last', 0, -1, 3, 2],
    ['previous in the middle', 1, -1, 3, 0],
    ['a single attachment stays', 0, 1, 1, 0],
  ])('%s', (_name, index, step, count, expected) => {
    expect(stepIndex(index, step, count)).toBe(expected);
  });

  it('counts from 1', () => {
    expect(positionLabel(stepIndex(2, 1, 3), 3)).toBe('1 / 3');
  });

  it.each([
    ['three zoom-ins from 1', [zoomIn, zoomIn, zoomIn], 1, 2.5, '250%'],
    ['zooming in stops at 4', Array(8).fill(zoomIn), 1, 4, '400%'],
    ['zooming out stops at 1', [zoomOut, zoomOut], 1.5, 1, '100%'],
    ['in and out', [zoomIn, zoomOut, zoomIn], 1, 1.5, '150%'],
  ])('%s', (_name, steps, start, zoom, label) => {
    const end = (steps as ((z: number) => number)[]).reduce((z, step) => step(z), start);
    expect(end).toBe(zoom);
    expect(zoomLabel(end)).toBe(label);
  });

  it('rotates in quarter turns back to 0', () => {
    expect([1, 2, 3, 4].map((n) => Array.from({ length: n }).reduce<number>((r) => rotate(r), 0))).toEqual([
      90, 180, 270, 0,
    ]);
  });
});
