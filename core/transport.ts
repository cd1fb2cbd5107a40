// The REST transport: one HTTP exchange per call (`rawRequest`), the shared token refresh on 401
// (`serviceRequest`), and the offline fallback used by the calls that have an offline read.
// Nothing here throws into callers: every outcome is `{data}` or `{error}`, always with `meta`.

import { STORAGE_KEYS, ACCESS_TOKEN_KEY, restBaseUrl } from './config';
import { RequestTimeoutError, withRequestDeadline } from './fetchWithTimeout';
import { parseRawHeaders, startUpload, UploadTransferError, type UploadAnswer } from './xhrUpload';
import { clearTokens, currentAccessToken, currentRefreshToken } from './sessionTokens';
import { tokenStore } from './tokenStore';

export type QueryParams = Record<string, unknown>;

export interface RequestArgs {
  url: string;
  method?: string;
  body?: unknown;
  params?: QueryParams;
  /** Overrides the transport's time-out for this request (ms; 0 = none). */
  timeoutMs?: number;
}

/** A path relative to the REST base, or a full request record. */
export type RequestDescription = string | RequestArgs;

export type HttpError = { status: number; data: unknown };
export type FetchError = { status: 'FETCH_ERROR'; error: string; data?: undefined };
export type TimeoutError = { status: 'TIMEOUT_ERROR'; error: string; data?: undefined };
export type ParsingError = { status: 'PARSING_ERROR'; originalStatus: number; data: string; error: string };
export type ServiceError = HttpError | FetchError | TimeoutError | ParsingError;

export interface RequestMeta {
  request?: Request;
  response?: Response;
  /** Set on answers served from the offline database instead of the service. */
  fromCache?: boolean;
}

export type ServiceResult<T = unknown> =
  | { data: T; error?: undefined; meta?: RequestMeta }
  | { error: ServiceError; data?: undefined; meta?: RequestMeta };

export interface RequestOptions {
  /** Aborts the request (e.g. the response cache dropping a fetch nobody waits for any more). */
  signal?: AbortSignal;
}

/** Only these two mean that the service cannot be reached. */
export function isOfflineError(error: unknown): error is FetchError | TimeoutError {
  const status = (error as { status?: unknown } | null | undefined)?.status;
  return status === 'FETCH_ERROR' || status === 'TIMEOUT_ERROR';
}

/** Drops entries whose value is absent, null or the empty text (0 and false stay). */
export function cleanParams<T extends QueryParams>(params: T | null | undefined): Partial<T> | undefined {
  if (params == null) return undefined;
  const out: QueryParams = {};
  for (const [key, value] of Object.entries(params)) {
    if (value === undefined || value === null || value === '') continue;
    out[key] = value;
  }
  return out as Partial<T>;
}

function joinUrl(base: string, path: string): string {
  return `${base.replace(/\/+$/, '')}/${path.replace(/^\/+/, '')}`;
}

function withQuery(url: string, params: QueryParams | undefined): string {
  if (!params) return url;
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value === undefined || value === null) continue;
    search.append(key, String(value));
  }
  const query = search.toString();
  if (!query) return url;
  return `${url}${url.includes('?') ? '&' : '?'}${query}`;
}

function isJsonBody(body: unknown): boolean {
  if (body === null || typeof body !== 'object') return false;
  if (Array.isArray(body)) return true;
  const proto = Object.getPrototypeOf(body);
  return proto === Object.prototype || proto === null;
}

function describe(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

/** One HTTP exchange with the service. */
export async function rawRequest<T = unknown>(
  description: RequestDescription,
  options: RequestOptions = {},
): Promise<ServiceResult<T>> {
  const args: RequestArgs = typeof description === 'string' ? { url: description } : description;
  const url = withQuery(joinUrl(restBaseUrl(), args.url), args.params);
  const method = (args.method ?? 'GET').toUpperCase();

  const headers = new Headers({ accept: 'application/json' });
  const token = currentAccessToken();
  if (token) headers.set('authorization', `Bearer ${token}`);

  let body: BodyInit | undefined;
  if (isJsonBody(args.body)) {
    headers.set('content-type', 'application/json');
    body = JSON.stringify(args.body);
  } else if (args.body !== undefined && args.body !== null) {
    // FormData (uploads) and other native bodies: the HTTP layer sets its own content type.
    body = args.body as BodyInit;
  }

  // Uploads go through the upload transfer: no overall time-out (a picture on a slow link may take
  // minutes), only a stall time-out, and the bytes are not copied into a request object.
  if (body instanceof FormData) return uploadExchange<T>(url, method, headers, body, options);

  const init: RequestInit = { method, headers, body, credentials: 'include' };
  // One Request object serves both the exchange and `meta` (a body is serialised only once).
  let request: Request | undefined;
  try {
    request = new Request(url, init);
  } catch {
    // A relative URL (no API base configured) outside a page: send by URL instead.
  }

  // The time-out covers the body as well: an answer that stalls half-way ends as "TIMEOUT_ERROR".
  let response: Response | undefined;
  let text: string;
  try {
    text = await withRequestDeadline(
      async (deadline) => {
        response = await fetch(request ?? url, { ...(request ? {} : init), signal: deadline });
        return response.text();
      },
      { timeoutMs: args.timeoutMs, signal: options.signal },
    );
  } catch (error) {
    const status = error instanceof RequestTimeoutError ? 'TIMEOUT_ERROR' : 'FETCH_ERROR';
    return { error: { status, error: describe(error) }, meta: { request, response } };
  }
  return answerResult<T>(text, { request, response });
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

async function uploadExchange<T>(
  url: string,
  method: string,
  headers: Headers,
  body: FormData,
  options: RequestOptions,
): Promise<ServiceResult<T>> {
  const request = (() => {
    try {
      return new Request(url, { method, headers });
    } catch {
      return undefined;
    }
  })();
  const named: Record<string, string> = {};
  headers.forEach((value, name) => (named[name] = value));
  let answer: UploadAnswer;
  try {
    answer = await startUpload({
      url,
      method,
      body,
      headers: named,
      withCredentials: true,
      signal: options.signal,
    }).done;
  } catch (error) {
    const stalled = error instanceof UploadTransferError && error.failure === 'stalled';
    return {
      error: { status: stalled ? 'TIMEOUT_ERROR' : 'FETCH_ERROR', error: describe(error) },
      meta: { request },
    };
  }
  const response = new Response(NULL_BODY_STATUSES.has(answer.status) ? null : answer.text, {
    status: answer.status,
    headers: parseRawHeaders(answer.rawHeaders),
  });
  return answerResult<T>(answer.text, { request, response });
}

/** The result of an answer that arrived: its JSON, or the error record of its status. */
function answerResult<T>(text: string, meta: RequestMeta): ServiceResult<T> {
  const answer = meta.response as Response;

  let data: unknown = null;
  if (text !== '') {
    try {
      data = JSON.parse(text);
    } catch (error) {
      return {
        error: {
          status: 'PARSING_ERROR',
          originalStatus: answer.status,
          data: text,
          error: describe(error),
        },
        meta,
      };
    }
  }
  if (answer.status >= 200 && answer.status < 300) return { data: data as T, meta };
  return { error: { status: answer.status, data }, meta };
}

// ---- the single shared refresh ----

let refreshing: Promise<void> | null = null;

/**
 * The lock held while an access token is being refreshed. `held()` tells whether a refresh is under
 * way; `released()` resolves once no refresh is running.
 */
export const refreshLock = {
  held: (): boolean => refreshing !== null,
  async released(): Promise<void> {
    while (refreshing) await refreshing;
  },
};

type RefusalListener = () => void;
const refusalListeners = new Set<RefusalListener>();

/**
 * Calls `listener` whenever a session ends for want of a usable token: a call answered 401 and the
 * token could not be refreshed, so the stored tokens are gone. Nothing else ends a session: an
 * unreachable or failing service only fails the call.
 */
export function onSessionRefused(listener: RefusalListener): () => void {
  refusalListeners.add(listener);
  return () => {
    refusalListeners.delete(listener);
  };
}

function sessionRefused(): void {
  clearTokens();
  for (const listener of [...refusalListeners]) {
    try {
      listener();
    } catch {
      // One listener's failure must not keep the others from hearing it.
    }
  }
}

function isUnauthorized(result: ServiceResult): boolean {
  return result.error !== undefined && result.error.status === 401;
}

function storeRefreshedTokens(data: unknown): boolean {
  const { access_token: access, refresh_token: refresh } = (data ?? {}) as {
    access_token?: unknown;
    refresh_token?: unknown;
  };
  if (typeof access !== 'string' || access === '') return false;
  const store = tokenStore();
  store.set(ACCESS_TOKEN_KEY, access);
  store.set(STORAGE_KEYS.AUTH_TOKEN, access);
  if (typeof refresh === 'string' && refresh !== '') store.set(STORAGE_KEYS.REFRESH_TOKEN, refresh);
  return true;
}

/**
 * `rawRequest` with the 401 handling: one refresh at a time for every caller, each request repeated
 * at most once, and a failed refresh clears the stored tokens (the caller only sees its 401).
 */
export async function serviceRequest<T = unknown>(
  description: RequestDescription,
  options: RequestOptions = {},
): Promise<ServiceResult<T>> {
  // A request started during a refresh goes out with the new token.
  await refreshLock.released();
  const first = await rawRequest<T>(description, options);
  if (!isUnauthorized(first)) return first;

  if (refreshing) {
    await refreshLock.released();
    return rawRequest<T>(description, options);
  }

  let release!: () => void;
  refreshing = new Promise<void>((resolve) => (release = resolve));
  try {
    const refreshToken = currentRefreshToken();
    if (!refreshToken) {
      sessionRefused();
      return first;
    }
    const refreshed = await rawRequest({
      url: '/auth/refresh',
      method: 'POST',
      body: { refresh_token: refreshToken },
    });
    if (refreshed.error === undefined && storeRefreshedTokens(refreshed.data)) {
      return await rawRequest<T>(description, options);
    }
    sessionRefused();
    return first;
  } finally {
    refreshing = null;
    release();
  }
}

/**
 * For a socket the service refused with `refused` (its access token had expired): the stored access
 * token, renewed first through the shared refresh when it is still the refused one. None when the
 * refresh failed and the tokens were cleared.
 */
export async function renewAccessToken(refused: string | null): Promise<string | null> {
  if (currentAccessToken() === refused) await serviceRequest('/users/me');
  return currentAccessToken();
}

// ---- offline fallback ----

function hasOfflineData(value: unknown): boolean {
  if (value === null || value === undefined) return false;
  if (Array.isArray(value)) return value.length > 0;
  const items = (value as { items?: unknown }).items;
  if (Array.isArray(items)) return items.length > 0;
  return true;
}

export interface OfflineFallbackOptions {
  /** Return the service's error without its meta when nothing could be read. */
  dropErrorMeta?: boolean;
}

/**
 * Answers from the offline database when the service cannot be reached. `read` yields the offline
 * answer; a failing read counts as empty; an empty list (or a page without items, or no record)
 * returns the service's error. Offline answers carry `meta.fromCache = true`.
 */
export async function withOfflineFallback<T>(
  result: ServiceResult<T>,
  read: (() => Promise<T | null | undefined>) | null | undefined,
  options: OfflineFallbackOptions = {},
): Promise<ServiceResult<T>> {
  if (result.error === undefined) return result;
  if (isOfflineError(result.error) && read) {
    let offline: T | null | undefined;
    try {
      offline = await read();
    } catch {
      offline = undefined;
    }
    if (hasOfflineData(offline)) return { data: offline as T, meta: { fromCache: true } };
  }
  return options.dropErrorMeta ? { error: result.error } : result;
}

/** `serviceRequest` followed by the offline fallback. */
export async function requestWithOfflineFallback<T>(
  description: RequestDescription,
  read: (() => Promise<T | null | undefined>) | null | undefined,
  options: RequestOptions & OfflineFallbackOptions = {},
): Promise<ServiceResult<T>> {
  return withOfflineFallback(await serviceRequest<T>(description, options), read, options);
}
