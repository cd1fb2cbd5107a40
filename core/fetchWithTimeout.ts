// A browser fetch never gives up by itself; every request to the service gets a time-out so that a
// hanging connection ends as "TIMEOUT_ERROR" (and the offline answers can take over). The time-out
// covers the whole exchange, body included: an answer whose body stalls must not hang its caller.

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
 * Runs `exchange` with a signal that aborts after `timeoutMs` (rejecting with `RequestTimeoutError`)
 * or when the caller's own `signal` aborts (rejecting with the abort reason). Everything `exchange`
 * does with that signal, reading the body included, is under the time-out.
 */
export async function withRequestDeadline<T>(
  exchange: (signal: AbortSignal) => Promise<T>,
  {
    timeoutMs = transportSettings.timeoutMs,
    signal,
  }: { timeoutMs?: number; signal?: AbortSignal | null } = {},
): Promise<T> {
  const controller = new AbortController();
  // Settles the exchange even where the HTTP layer does not end a body stream on abort.
  const aborted = new Promise<never>((_resolve, reject) => {
    controller.signal.addEventListener('abort', () => reject(controller.signal.reason), { once: true });
  });
  aborted.catch(() => {});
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
    return await Promise.race([exchange(controller.signal), aborted]);
  } catch (error) {
    if (timedOut) throw new RequestTimeoutError(timeoutMs);
    throw error;
  } finally {
    if (timer !== undefined) clearTimeout(timer);
    signal?.removeEventListener('abort', onAbort);
  }
}

/**
 * `fetch` whose answer is read as text within `timeoutMs`; rejects with `RequestTimeoutError` when
 * the time runs out before the body has arrived. A caller's own `signal` still aborts the request.
 */
export async function fetchTextWithTimeout(
  input: RequestInfo | URL,
  init: RequestInit & { timeoutMs?: number } = {},
): Promise<{ response: Response; text: string }> {
  const { timeoutMs, signal, ...rest } = init;
  return withRequestDeadline(
    async (deadline) => {
      const response = await fetch(input, { ...rest, signal: deadline });
      return { response, text: await response.text() };
    },
    { timeoutMs, signal },
  );
}

/**
 * `fetch` that rejects with `RequestTimeoutError` after `timeoutMs` until the answer's headers have
 * arrived. Callers that read the body use `fetchTextWithTimeout`, which bounds the body too.
 */
export async function fetchWithTimeout(
  input: RequestInfo | URL,
  init: RequestInit & { timeoutMs?: number } = {},
): Promise<Response> {
  const { timeoutMs, signal, ...rest } = init;
  return withRequestDeadline((deadline) => fetch(input, { ...rest, signal: deadline }), {
    timeoutMs,
    signal,
  });
}
