import { useLayoutEffect, useRef, type RefObject } from 'react';

/**
 * A ref that holds the latest value of something rendered, for callbacks that run later (event
 * handlers, editor and plugin callbacks) and must not capture a stale value.
 */
export function useLatest<T>(value: T): RefObject<T> {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
