// A browser fetch never gives up by itself; every request to the service gets a time-out so that a
// hanging connection ends as "TIMEOUT_ERROR" (and the offline answers can take over).

export const DEFAULT_REQUEST_TIMEOUT_MS = 30_000;

export const transportSettings = {
  /** Time-out of one HTTP exchange, in milliseconds; 0 disables it. */
  timeoutMs: DEFAULT_REQUEST_TIMEOUT_MS,
};

export class RequestTimeoutError extends Error {
  constructor(ms: number) {
    super(`The service did not answer within ${ms} ms`);
    this.name = 'RequestTimeoutError';
  }
}

/**
 * `fetch` that rejects with `RequestTimeoutError` after `timeoutMs`. A caller's own `signal` still
 * aborts the request (rejecting with the abort reason).
 */
export async function fetchWithTimeout(
  input: RequestInfo | URL,
  init: RequestInit & { timeoutMs?: number } = {},
): Promise<Response> {
  const { timeoutMs = transportSettings.timeoutMs, signal, ...rest } = init;
  const controller = new AbortController();
  let timedOut = false;
  const timer =
    timeoutMs > 0
      ? setTimeout(() => {
          timedOut = true;
          controller.abort();
        }, timeoutMs)
      : undefined;
  const onAbort = () => controller.abort();
  if (signal) {
    if (signal.aborted) controller.abort();
    else signal.addEventListener('abort', onAbort, { once: true });
  }
  try {
    return await fetch(input, { ...rest, signal: controller.signal });
  } catch (error) {
    if (timedOut) throw new RequestTimeoutError(timeoutMs);
    throw error;
  } finally {
    if (timer !== undefined) clearTimeout(timer);
    signal?.removeEventListener('abort', onAbort);
  }
}
