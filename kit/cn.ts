import { clsx, type ClassValue } from 'clsx';

/** Joins class names, skipping falsy ones. */
export function cn(...values: ClassValue[]): string {
  return clsx(values);
}

/** A size given in px at the default zoom, as rem so that it scales with the interface zoom. */
export function rem(px: number): string {
  return `${px / 16}rem`;
}
