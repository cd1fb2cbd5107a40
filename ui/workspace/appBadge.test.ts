import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BADGE_SIZE, drawBadge, resetAppBadgeForTests, updateAppBadge, type TextMask } from './appBadge';

const pixel = (rgba: Uint8Array, x: number, y: number) =>
  Array.from(rgba.slice((y * BADGE_SIZE + x) * 4, (y * BADGE_SIZE + x) * 4 + 4));

/** A stand-in for the canvas text: a solid 4×4 block centred on the text's middle. */
function recordingMask(calls: Array<[string, number]>): TextMask {
  return (text, fontSize) => {
    calls.push([text, fontSize]);
    const mask = new Uint8ClampedArray(BADGE_SIZE * BADGE_SIZE);
    for (let y = 15; y < 19; y++) for (let x = 14; x < 18; x++) mask[y * BADGE_SIZE + x] = 255;
    return mask;
  };
}

describe('badge image', () => {
  it('is a red disc on a transparent square with white text', () => {
    const calls: Array<[string, number]> = [];
    const rgba = drawBadge(7, recordingMask(calls));
    expect(rgba.length).toBe(32 * 32 * 4);
    expect(pixel(rgba, 0, 0)[3]).toBe(0);
    expect(pixel(rgba, 31, 31)[3]).toBe(0);
    expect(pixel(rgba, 4, 16)).toEqual([0xe5, 0x48, 0x4d, 255]);
    expect(pixel(rgba, 16, 2)).toEqual([0xe5, 0x48, 0x4d, 255]);
    expect(pixel(rgba, 16, 16)).toEqual([255, 255, 255, 255]);
    // The edge is partly covered, not cut hard.
    const edge = pixel(rgba, 2, 6)[3]!;
    expect(edge).toBeGreaterThan(0);
    expect(edge).toBeLessThan(255);
  });

  it.each([
    [1, '1', 19],
    [99, '99', 19],
    [100, '99+', 14],
    [5000, '99+', 14],
  ])('total %i is drawn as %j at %i px', (total, text, size) => {
    const calls: Array<[string, number]> = [];
    drawBadge(total, recordingMask(calls));
    expect(calls).toEqual([[text, size]]);
  });
});

describe('badge updates', () => {
  const invoke = vi.fn(async (command: string, _args?: Record<string, unknown>): Promise<unknown> =>
    command === 'plugin:image|new' ? 42 : null,
  );
  beforeEach(() => {
    resetAppBadgeForTests();
    invoke.mockClear();
    window.__ZELTO__ = { invoke };
  });
  afterEach(() => {
    delete window.__ZELTO__;
  });
  const commands = () => invoke.mock.calls.map(([command, args]) => [command, args]);

  it('sets count and overlay, skips repeats, and clears both at zero', async () => {
    await updateAppBadge(3, recordingMask([]));
    expect(commands().map(([c]) => c)).toEqual([
      'plugin:window|set_badge_count',
      'plugin:image|new',
      'plugin:window|set_overlay_icon',
      'plugin:resources|close',
    ]);
    expect(commands()[0]![1]).toEqual({ label: 'main', value: 3 });
    expect(commands()[2]![1]).toEqual({ label: 'main', value: 42 });
    const image = commands()[1]![1] as unknown as { rgba: number[]; width: number; height: number };
    expect([image.rgba.length, image.width, image.height]).toEqual([4096, 32, 32]);

    invoke.mockClear();
    await updateAppBadge(3, recordingMask([]));
    expect(invoke).not.toHaveBeenCalled();

    await updateAppBadge(0, recordingMask([]));
    expect(commands()).toEqual([
      ['plugin:window|set_badge_count', { label: 'main' }],
      ['plugin:window|set_overlay_icon', { label: 'main' }],
    ]);
  });

  it('always handles the first total, even zero, and ignores bridge failures', async () => {
    invoke.mockRejectedValueOnce(new Error('Command plugin:window|set_badge_count not allowed by ACL'));
    await expect(updateAppBadge(0)).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('does nothing in a plain browser', async () => {
    delete window.__ZELTO__;
    await updateAppBadge(5);
    expect(invoke).not.toHaveBeenCalled();
  });
});
