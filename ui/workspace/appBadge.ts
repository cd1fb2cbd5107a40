// The desktop app badge: the unread total as the badge count and as a 32×32 overlay image.
import { invokeQuietly, isDesktop, WINDOW_LABEL } from '../../core/bridge';

export const BADGE_SIZE = 32;
const BADGE_RED: readonly [number, number, number] = [0xe5, 0x48, 0x4d];

export function badgeText(total: number): string {
  return total > 99 ? '99+' : String(total);
}

export function badgeFontSize(text: string): number {
  return text.length > 2 ? 14 : 19;
}

/** Draws the white text into a 32×32 canvas and answers its alpha per pixel; none without a canvas. */
export type TextMask = (text: string, fontSize: number) => Uint8ClampedArray | null;

export const canvasTextMask: TextMask = (text, fontSize) => {
  const canvas = document.createElement('canvas');
  canvas.width = BADGE_SIZE;
  canvas.height = BADGE_SIZE;
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas.getContext('2d');
  } catch {
    context = null;
  }
  if (!context) return null;
  context.fillStyle = '#ffffff';
  context.font = `bold ${fontSize}px system-ui, -apple-system, "Segoe UI", sans-serif`;
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  // The text's middle sits one pixel below the image centre.
  context.fillText(text, BADGE_SIZE / 2, BADGE_SIZE / 2 + 1);
  const pixels = context.getImageData(0, 0, BADGE_SIZE, BADGE_SIZE).data;
  const alpha = new Uint8ClampedArray(BADGE_SIZE * BADGE_SIZE);
  for (let i = 0; i < alpha.length; i++) alpha[i] = pixels[i * 4 + 3]!;
  return alpha;
};

/**
 * The overlay image as RGBA bytes, row by row: a red disc of radius 16 filling the square, with the
 * count in white bold on it.
 */
export function drawBadge(total: number, textMask: TextMask = canvasTextMask): Uint8Array {
  const rgba = new Uint8Array(BADGE_SIZE * BADGE_SIZE * 4);
  const centre = BADGE_SIZE / 2;
  const radius = 16;
  for (let y = 0; y < BADGE_SIZE; y++) {
    for (let x = 0; x < BADGE_SIZE; x++) {
      // Coverage of the pixel by the disc, sampled 4×4 for a smooth edge.
      let inside = 0;
      for (let sy = 0; sy < 4; sy++) {
        for (let sx = 0; sx < 4; sx++) {
          const dx = x + (sx + 0.5) / 4 - centre;
          const dy = y + (sy + 0.5) / 4 - centre;
          if (dx * dx + dy * dy <= radius * radius) inside++;
        }
      }
      const offset = (y * BADGE_SIZE + x) * 4;
      rgba[offset] = BADGE_RED[0];
      rgba[offset + 1] = BADGE_RED[1];
      rgba[offset + 2] = BADGE_RED[2];
      rgba[offset + 3] = Math.round((inside / 16) * 255);
    }
  }
  const text = badgeText(total);
  const mask = textMask(text, badgeFontSize(text));
  if (mask) {
    for (let i = 0; i < mask.length; i++) {
      const a = mask[i]! / 255;
      if (a === 0) continue;
      const offset = i * 4;
      for (let c = 0; c < 3; c++) rgba[offset + c] = Math.round(rgba[offset + c]! * (1 - a) + 255 * a);
      rgba[offset + 3] = Math.max(rgba[offset + 3]!, mask[i]!);
    }
  }
  return rgba;
}

let lastHandled: number | null = null;

/** Forgets the last total (tests only). */
export function resetAppBadgeForTests(): void {
  lastHandled = null;
}

/** Shows the total on the dock badge and as the overlay image; repeats of the last total are skipped. */
export async function updateAppBadge(total: number, textMask: TextMask = canvasTextMask): Promise<void> {
  if (!isDesktop() || total === lastHandled) return;
  lastHandled = total;
  if (total > 0) await invokeQuietly('plugin:window|set_badge_count', { label: WINDOW_LABEL, value: total });
  else await invokeQuietly('plugin:window|set_badge_count', { label: WINDOW_LABEL });
  if (total <= 0) {
    await invokeQuietly('plugin:window|set_overlay_icon', { label: WINDOW_LABEL });
    return;
  }
  const rgba = drawBadge(total, textMask);
  const rid = await invokeQuietly<number>('plugin:image|new', {
    rgba: Array.from(rgba),
    width: BADGE_SIZE,
    height: BADGE_SIZE,
  });
  if (typeof rid !== 'number') return;
  await invokeQuietly('plugin:window|set_overlay_icon', { label: WINDOW_LABEL, value: rid });
  await invokeQuietly('plugin:resources|close', { rid });
}
