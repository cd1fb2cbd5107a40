// The attachment viewer's position, zoom and rotation rules.

export const VIEWER_ZOOM_MIN = 1;
export const VIEWER_ZOOM_MAX = 4;
export const VIEWER_ZOOM_STEP = 0.5;
export const VIEWER_ROTATION_STEP = 90;

/** The attachment `step` places away, wrapping around at both ends. */
export function stepIndex(index: number, step: number, count: number): number {
  if (count <= 0) return 0;
  return (((index + step + count) % count) + count) % count;
}

export function zoomIn(zoom: number): number {
  return Math.min(VIEWER_ZOOM_MAX, zoom + VIEWER_ZOOM_STEP);
}

export function zoomOut(zoom: number): number {
  return Math.max(VIEWER_ZOOM_MIN, zoom - VIEWER_ZOOM_STEP);
}

/** A quarter turn clockwise, kept within 0–270°. */
export function rotate(rotation: number): number {
  return (rotation + VIEWER_ROTATION_STEP) % 360;
}

/** The zoom as a whole percentage: "250%". */
export function zoomLabel(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

/** "2 / 3", counting from 1. */
export function positionLabel(index: number, count: number): string {
  return `${index + 1} / ${count}`;
}
