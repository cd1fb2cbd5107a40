// Uploads go through XMLHttpRequest: it reports upload progress and can be cancelled, which fetch
// cannot. An upload has no overall time-out (a large file on a slow link may take many minutes); it
// fails only when nothing moves, in either direction, for the stall time-out.

export const UPLOAD_STALL_TIMEOUT_MS = 60_000;

export type UploadFailure = 'network' | 'stalled' | 'aborted';

export class UploadTransferError extends Error {
  readonly failure: UploadFailure;
  constructor(failure: UploadFailure) {
    super(
      failure === 'aborted'
        ? 'The upload was cancelled'
        : failure === 'stalled'
          ? 'The upload stalled'
          : 'The upload could not reach the service',
    );
    this.name = 'UploadTransferError';
    this.failure = failure;
  }
}

export interface UploadRequest {
  url: string;
  method?: string;
  body: XMLHttpRequestBodyInit;
  headers?: Record<string, string>;
  /** Send the service's cookies along (the REST transport does). */
  withCredentials?: boolean;
  /** The fraction sent so far (0 to 1), when the total size is known. */
  onProgress?: (fraction: number) => void;
  stallTimeoutMs?: number;
  signal?: AbortSignal | null;
}

export interface UploadAnswer {
  status: number;
  text: string;
  /** The response headers as the platform lists them ("name: value" lines). */
  rawHeaders: string;
}

export interface RunningUpload {
  /** Settles with the answer (any status), or rejects with `UploadTransferError`. */
  done: Promise<UploadAnswer>;
  abort(): void;
}

export function startUpload(request: UploadRequest): RunningUpload {
  const xhr = new XMLHttpRequest();
  const stallMs = request.stallTimeoutMs ?? UPLOAD_STALL_TIMEOUT_MS;
  let stallTimer: ReturnType<typeof setTimeout> | undefined;
  let failure: UploadFailure | null = null;
  let settle!: { resolve: (a: UploadAnswer) => void; reject: (e: Error) => void };
  const done = new Promise<UploadAnswer>((resolve, reject) => (settle = { resolve, reject }));

  const stop = () => {
    if (stallTimer !== undefined) clearTimeout(stallTimer);
    stallTimer = undefined;
    request.signal?.removeEventListener('abort', abort);
  };
  const watch = () => {
    if (stallMs <= 0) return;
    if (stallTimer !== undefined) clearTimeout(stallTimer);
    stallTimer = setTimeout(() => {
      failure = 'stalled';
      xhr.abort();
    }, stallMs);
  };
  function abort() {
    failure ??= 'aborted';
    xhr.abort();
  }

  xhr.upload.onprogress = (event) => {
    watch();
    if (event.lengthComputable && event.total > 0) request.onProgress?.(event.loaded / event.total);
  };
  xhr.onprogress = watch;
  xhr.onload = () => {
    stop();
    settle.resolve({ status: xhr.status, text: xhr.responseText, rawHeaders: xhr.getAllResponseHeaders() });
  };
  xhr.onerror = () => {
    stop();
    settle.reject(new UploadTransferError(failure ?? 'network'));
  };
  xhr.onabort = () => {
    stop();
    settle.reject(new UploadTransferError(failure ?? 'aborted'));
  };
  xhr.ontimeout = xhr.onerror;

  xhr.open(request.method ?? 'POST', request.url);
  xhr.withCredentials = !!request.withCredentials;
  for (const [name, value] of Object.entries(request.headers ?? {})) xhr.setRequestHeader(name, value);
  if (request.signal?.aborted) {
    failure = 'aborted';
    queueMicrotask(() => settle.reject(new UploadTransferError('aborted')));
    return { done, abort: () => {} };
  }
  request.signal?.addEventListener('abort', abort, { once: true });
  watch();
  xhr.send(request.body);
  return { done, abort };
}

/** The answer's headers as a `Headers` object. */
export function parseRawHeaders(raw: string): Headers {
  const headers = new Headers();
  for (const line of raw.split(/\r?\n/)) {
    const colon = line.indexOf(':');
    if (colon <= 0) continue;
    try {
      headers.append(line.slice(0, colon).trim(), line.slice(colon + 1).trim());
    } catch {
      // A header the platform refuses to hold is not one the client reads.
    }
  }
  return headers;
}
