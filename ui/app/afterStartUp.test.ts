import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterStartUp } from './afterStartUp';

describe('afterStartUp', () => {
  afterEach(() => vi.restoreAllMocks());

  it('waits for the page to load and then for an idle moment; cancelling before then runs nothing', () => {
    const readyState = vi.spyOn(document, 'readyState', 'get').mockReturnValue('loading');
    const idle: (() => void)[] = [];
    vi.stubGlobal('requestIdleCallback', (callback: () => void) => idle.push(callback));
    vi.stubGlobal('cancelIdleCallback', () => idle.splice(0));

    const work = vi.fn();
    const cancelled = vi.fn();
    afterStartUp(work);
    afterStartUp(cancelled)();
    expect(idle).toHaveLength(0);

    readyState.mockReturnValue('complete');
    window.dispatchEvent(new Event('load'));
    expect(idle).toHaveLength(1); // the cancelled one never asked
    expect(work).not.toHaveBeenCalled();
    idle[0]!();
    expect(work).toHaveBeenCalledTimes(1);
    expect(cancelled).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});
