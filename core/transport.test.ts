import { http, HttpResponse, delay } from 'msw';
import { setupServer } from 'msw/node';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  cleanParams,
  currentAccessToken,
  currentRefreshToken,
  isOfflineError,
  rawRequest,
  refreshLock,
  saveTokens,
  serviceRequest,
  setTokenStore,
  withOfflineFallback,
  type ServiceResult,
} from './index';
import { FakeXhr } from './fakeXhr';
import { UPLOAD_STALL_TIMEOUT_MS } from './xhrUpload';

const API = 'http://127.0.0.1:8787/api/v1';
const server = setupServer();

beforeAll(() => server.listen({ onUnhandledRequest: 'error' }));
afterEach(() => server.resetHandlers());
afterAll(() => server.close());
beforeEach(() => {
  localStorage.clear();
  setTokenStore(null);
});

describe('rawRequest', () => {
  it.each([
    ['JSON 200', () => HttpResponse.json({ ok: 1 }), { data: { ok: 1 } }],
    ['empty 200', () => new HttpResponse(null, { status: 200 }), { data: null }],
    ['empty 204', () => new HttpResponse(null, { status: 204 }), { data: null }],
    [
      'JSON 404',
      () => HttpResponse.json({ detail: 'Not found' }, { status: 404 }),
      { error: { status: 404, data: { detail: 'Not found' } } },
    ],
    ['empty 500', () => new HttpResponse(null, { status: 500 }), { error: { status: 500, data: null } }],
    [
      'HTML error page',
      () =>
        new HttpResponse('<html>Bad gateway</html>', {
          status: 502,
          headers: { 'content-type': 'text/html' },
        }),
      { error: { status: 'PARSING_ERROR', originalStatus: 502, data: '<html>Bad gateway</html>' } },
    ],
    [
      'broken JSON 200',
      () => new HttpResponse('{"a":', { status: 200 }),
      { error: { status: 'PARSING_ERROR', originalStatus: 200, data: '{"a":' } },
    ],
    ['network down', () => HttpResponse.error(), { error: { status: 'FETCH_ERROR' } }],
  ])('maps %s', async (_name, resolver, expected) => {
    server.use(http.get(`${API}/thing`, resolver));
    const result = await rawRequest('/thing');
    expect(result).toMatchObject(expected);
    expect(result.meta).toBeDefined();
    if (result.error) expect(isOfflineError(result.error)).toBe(result.error.status === 'FETCH_ERROR');
  });

  it('maps a request the service never answers to TIMEOUT_ERROR', async () => {
    server.use(
      http.get(`${API}/slow`, async () => {
        await delay('infinite');
        return HttpResponse.json({});
      }),
    );
    const result = await rawRequest({ url: '/slow', timeoutMs: 30 });
    expect(result.error?.status).toBe('TIMEOUT_ERROR');
    expect(isOfflineError(result.error)).toBe(true);
  });

  it('maps an answer whose body stalls half-way to TIMEOUT_ERROR', async () => {
    server.use(
      http.get(
        `${API}/stalled`,
        () =>
          new HttpResponse(
            new ReadableStream({ start: (body) => body.enqueue(new TextEncoder().encode('[{"id":')) }),
            { status: 200, headers: { 'content-type': 'application/json' } },
          ),
      ),
    );
    const result = await rawRequest({ url: '/stalled', timeoutMs: 50 });
    expect(result.error?.status).toBe('TIMEOUT_ERROR');
    expect(result.meta?.response?.status).toBe(200);
  });

  it('builds the request: bearer only with a token, JSON body, cookies, params after ? or &', async () => {
    const seen: Request[] = [];
    server.use(
      http.all(`${API}/*`, ({ request }) => {
        seen.push(request.clone());
        return HttpResponse.json({});
      }),
    );
    await rawRequest({ url: '/a', params: { limit: 50, before: undefined, flag: false } });
    saveTokens('tok-1');
    await rawRequest({ url: '/b?x=1', method: 'post', body: { name: 'n' }, params: { q: 'a b&c' } });
    await rawRequest({ url: '/c', method: 'DELETE', body: { endpoint: 'e' } });

    const [a, b, c] = seen;
    expect(a.url).toBe(`${API}/a?limit=50&flag=false`);
    expect(a.headers.get('authorization')).toBeNull();
    expect(a.headers.get('accept')).toBe('application/json');
    expect(a.credentials).toBe('include');
    expect(b.url).toBe(`${API}/b?x=1&q=a+b%26c`);
    expect(b.method).toBe('POST');
    expect(b.headers.get('authorization')).toBe('Bearer tok-1');
    expect(b.headers.get('content-type')).toBe('application/json');
    expect(await b.json()).toEqual({ name: 'n' });
    expect(c.method).toBe('DELETE');
    expect(await c.json()).toEqual({ endpoint: 'e' });
  });

  it('sends multipart bodies with the HTTP layer own boundary', async () => {
    let contentType = '';
    let size = -1;
    server.use(
      http.post(`${API}/upload`, async ({ request }) => {
        contentType = request.headers.get('content-type') ?? '';
        size = ((await request.formData()).get('file') as File).size;
        return HttpResponse.json({ id: 'att' });
      }),
    );
    const form = new FormData();
    form.append('file', new File(['hello'], 'a.txt', { type: 'text/plain' }));
    expect(await rawRequest({ url: '/upload', method: 'POST', body: form })).toMatchObject({
      data: { id: 'att' },
    });
    expect(contentType).toMatch(/^multipart\/form-data; boundary=/);
    expect(size).toBe(5);
  });

  it('gives uploads no overall time-out, only a stall time-out', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    try {
      saveTokens('tok');
      const form = () => {
        const data = new FormData();
        data.append('file', new File(['x'], 'me.png', { type: 'image/png' }));
        return data;
      };
      const slow = rawRequest({ url: '/users/me/avatar', method: 'POST', body: form() });
      const xhr = FakeXhr.last;
      expect(xhr.headers).toMatchObject({ authorization: 'Bearer tok' });
      expect(xhr.withCredentials).toBe(true);
      // Five minutes of slow but steady progress on a large picture.
      for (let step = 1; step <= 5; step += 1) {
        vi.advanceTimersByTime(UPLOAD_STALL_TIMEOUT_MS - 1);
        xhr.progress(step, 10);
      }
      xhr.answer(200, JSON.stringify({ id: 'u1' }));
      expect(await slow).toMatchObject({ data: { id: 'u1' } });

      const stalled = rawRequest({ url: '/users/me/avatar', method: 'POST', body: form() });
      vi.advanceTimersByTime(UPLOAD_STALL_TIMEOUT_MS);
      expect((await stalled).error).toMatchObject({ status: 'TIMEOUT_ERROR' });
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });

  it('uses "auth_token" when "access_token" is missing', async () => {
    localStorage.setItem('auth_token', 'legacy');
    let auth: string | null = null;
    server.use(
      http.get(`${API}/me`, ({ request }) => {
        auth = request.headers.get('authorization');
        return HttpResponse.json({});
      }),
    );
    expect(currentAccessToken()).toBe('legacy');
    await rawRequest('/me');
    expect(auth).toBe('Bearer legacy');
  });
});

describe('cleanParams', () => {
  it.each([
    [undefined, undefined],
    [null, undefined],
    [{ before: undefined, before_id: '', limit: 50 }, { limit: 50 }],
    [
      { unread_only: false, n: 0, x: null },
      { unread_only: false, n: 0 },
    ],
  ])('%o → %o', (input, expected) => {
    expect(cleanParams(input as Record<string, unknown> | undefined)).toEqual(expected);
  });
});

describe('serviceRequest and the shared refresh', () => {
  /** A service whose valid access token is `valid`; counts refreshes and logs bearer headers. */
  function tokenService(opts: { refresh?: () => Response | Promise<Response> } = {}) {
    const log: string[] = [];
    let refreshes = 0;
    let refreshBody: unknown;
    let valid = 'new';
    server.use(
      http.post(`${API}/auth/refresh`, async ({ request }) => {
        refreshes += 1;
        refreshBody = await request.json();
        return opts.refresh
          ? opts.refresh()
          : HttpResponse.json({ access_token: 'new', refresh_token: 'r2' });
      }),
      http.get(`${API}/:name`, ({ request, params }) => {
        const auth = request.headers.get('authorization');
        log.push(`${String(params.name)} ${auth}`);
        return auth === `Bearer ${valid}`
          ? HttpResponse.json({ name: params.name })
          : HttpResponse.json({ detail: 'expired' }, { status: 401 });
      }),
    );
    return {
      log,
      refreshes: () => refreshes,
      refreshBody: () => refreshBody,
      setValid: (token: string) => (valid = token),
    };
  }

  it('refreshes once for three concurrent 401s and repeats each request once with the new token', async () => {
    saveTokens('old', 'r1');
    let served401 = 0;
    let all401!: () => void;
    const allArrived = new Promise<void>((resolve) => (all401 = resolve));
    const svc = tokenService({
      refresh: async () => {
        await allArrived;
        return HttpResponse.json({ access_token: 'new', refresh_token: 'r2' });
      },
    });
    server.use(
      http.get(`${API}/:name`, ({ request, params }) => {
        const auth = request.headers.get('authorization');
        svc.log.push(`${String(params.name)} ${auth}`);
        if (auth === 'Bearer new') return HttpResponse.json({ name: params.name });
        if (++served401 === 3) setTimeout(all401, 0);
        return HttpResponse.json({ detail: 'expired' }, { status: 401 });
      }),
    );

    const results = await Promise.all(['a', 'b', 'c'].map((name) => serviceRequest(`/${name}`)));
    expect(results.map((r) => r.data)).toEqual([{ name: 'a' }, { name: 'b' }, { name: 'c' }]);
    expect(svc.refreshes()).toBe(1);
    expect(svc.refreshBody()).toEqual({ refresh_token: 'r1' });
    for (const name of ['a', 'b', 'c']) {
      expect(svc.log.filter((line) => line.startsWith(name))).toEqual([
        `${name} Bearer old`,
        `${name} Bearer new`,
      ]);
    }
    expect(currentAccessToken()).toBe('new');
    expect(localStorage.getItem('auth_token')).toBe('new');
    expect(currentRefreshToken()).toBe('r2');
    expect(refreshLock.held()).toBe(false);
  });

  it('holds requests started during a refresh until it ends', async () => {
    saveTokens('old', 'r1');
    let finishRefresh!: () => void;
    const gate = new Promise<void>((resolve) => (finishRefresh = resolve));
    const svc = tokenService({
      refresh: async () => {
        await gate;
        return HttpResponse.json({ access_token: 'new' });
      },
    });
    const first = serviceRequest('/a');
    await vi.waitFor(() => expect(refreshLock.held()).toBe(true));
    const later = serviceRequest('/d');
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(svc.log.some((line) => line.startsWith('d'))).toBe(false);
    finishRefresh();
    expect((await later).data).toEqual({ name: 'd' });
    expect((await first).data).toEqual({ name: 'a' });
    expect(svc.log.filter((line) => line.startsWith('d'))).toEqual(['d Bearer new']);
    // A refresh answer without a refresh token keeps the stored one.
    expect(currentRefreshToken()).toBe('r1');
  });

  it.each([
    ['no refresh token is stored', undefined, null, 0],
    ['the refresh answer has no access_token', 'r1', () => HttpResponse.json({ refresh_token: 'x' }), 1],
    ['the refresh is refused', 'r1', () => HttpResponse.json({ detail: 'no' }, { status: 401 }), 1],
    ['the service cannot be reached for the refresh', 'r1', () => HttpResponse.error(), 1],
  ])(
    'returns the first 401 and clears the tokens when %s',
    async (_name, refreshToken, refresh, expected) => {
      saveTokens('old', refreshToken);
      const svc = tokenService(refresh ? { refresh } : {});
      const result = (await serviceRequest('/a')) as ServiceResult;
      expect(result.error).toEqual({ status: 401, data: { detail: 'expired' } });
      expect(svc.refreshes()).toBe(expected);
      expect(svc.log).toEqual(['a Bearer old']);
      expect(currentAccessToken()).toBeNull();
      expect(currentRefreshToken()).toBeNull();
      expect(refreshLock.held()).toBe(false);
    },
  );

  it('repeats a request at most once: a second 401 goes to the caller', async () => {
    saveTokens('old', 'r1');
    const svc = tokenService();
    svc.setValid('never');
    const result = await serviceRequest('/a');
    expect(result.error?.status).toBe(401);
    expect(svc.refreshes()).toBe(1);
    expect(svc.log).toEqual(['a Bearer old', 'a Bearer new']);
  });

  it('sends no bearer header without a token and makes no refresh request', async () => {
    const svc = tokenService();
    const result = await serviceRequest('/a');
    expect(result.error?.status).toBe(401);
    expect(svc.log).toEqual(['a null']);
    expect(svc.refreshes()).toBe(0);
  });
});

describe('offline fallback', () => {
  const offline: ServiceResult<string[]> = { error: { status: 'FETCH_ERROR', error: 'down' }, meta: {} };
  const timeout: ServiceResult<string[]> = { error: { status: 'TIMEOUT_ERROR', error: 'slow' }, meta: {} };
  const http500: ServiceResult<string[]> = { error: { status: 500, data: null }, meta: {} };
  const parsing: ServiceResult<string[]> = {
    error: { status: 'PARSING_ERROR', originalStatus: 502, data: '<html>', error: 'x' },
    meta: {},
  };

  it.each([
    ['success passes through', { data: ['svc'], meta: {} }, ['db'], { data: ['svc'], meta: {} }, false],
    ['offline with cached rows', offline, ['db'], { data: ['db'], meta: { fromCache: true } }, true],
    ['time-out with cached rows', timeout, ['db'], { data: ['db'], meta: { fromCache: true } }, true],
    ['offline with an empty read', offline, [], offline, true],
    ['offline with a failing read', offline, new Error('idb'), offline, true],
    ['an HTTP error never reads', http500, ['db'], http500, false],
    ['a parsing error never reads', parsing, ['db'], parsing, false],
  ])('%s', async (_name, result, read, expected, reads) => {
    const reader = vi.fn(async () => {
      if (read instanceof Error) throw read;
      return read as string[];
    });
    expect(await withOfflineFallback(result as ServiceResult<string[]>, reader)).toEqual(expected);
    expect(reader).toHaveBeenCalledTimes(reads ? 1 : 0);
  });

  it('can drop the meta of an unanswered error', async () => {
    expect(await withOfflineFallback(offline, async () => [], { dropErrorMeta: true })).toEqual({
      error: offline.error,
    });
  });
});
