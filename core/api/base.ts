// The one response cache of the catalogue: its base query, tag types and cache rules. The
// operations are added by domain (core/api/*.ts) and joined in core/chatApi.ts.
//
// Behaviour the rest of the client relies on:
// - one request for any number of subscribers of an entry; entries without subscribers are dropped
//   after 60 s (300 s for `listMessages` and `getThread`);
// - a finished mutation (with data or an error answer) invalidates its tags; invalidations that
//   arrive while any request is running are applied together once none is (`'delayed'`);
// - subscribed entries are fetched again when the network comes back, never on window focus
//   (the store connects the platform signals with `setupListeners`);
// - the six reads with an offline answer fall back to the offline database (core/offlineReads.ts);
// - `listMessages` keeps all pages of a channel in one entry (core/messagePages.ts).
import { createApi, type BaseQueryFn } from '@reduxjs/toolkit/query/react';
import type { EndpointBuilder } from '@reduxjs/toolkit/query';
import { CACHE_TAG_TYPES, type CacheTagType } from '../cacheTags';
import type { ChatApi } from '../chatApi';
import { loadPersistedUser } from '../sessionTokens';
import {
  serviceRequest,
  withOfflineFallback,
  type RequestDescription,
  type RequestMeta,
  type ServiceError,
} from '../transport';

export type Result<T> = { data: T; meta?: RequestMeta } | { error: ServiceError; meta?: RequestMeta };

const serviceBaseQuery: BaseQueryFn<RequestDescription, unknown, ServiceError, object, RequestMeta> = (
  args,
  api,
) => serviceRequest(args, { signal: api.signal }) as Promise<Result<unknown>>;

export const chatApiBase = createApi({
  reducerPath: 'chatApi',
  baseQuery: serviceBaseQuery,
  tagTypes: CACHE_TAG_TYPES,
  keepUnusedDataFor: 60,
  refetchOnReconnect: true,
  refetchOnFocus: false,
  invalidationBehavior: 'delayed',
  endpoints: () => ({}),
});

export type ChatEndpointBuilder = EndpointBuilder<typeof serviceBaseQuery, CacheTagType, 'chatApi'>;

/**
 * The cache's utilities, typed with every operation. At run time the base and the joined catalogue
 * are one object (injecting operations extends it in place); only the type knows them here.
 */
export function chatApiUtil(): ChatApi['util'] {
  return chatApiBase.util as unknown as ChatApi['util'];
}

// ---- request building ----

/** A path whose interpolated values are each one percent-encoded segment. */
export function path(strings: TemplateStringsArray, ...values: (string | number)[]): string {
  return strings.reduce(
    (out, text, i) => out + text + (i < values.length ? encodeURIComponent(String(values[i])) : ''),
    '',
  );
}

/** The JSON body made of all arguments except those placed in the path. */
export function without<T extends object, K extends keyof T>(args: T, ...keys: K[]): Omit<T, K> {
  const body = { ...args };
  for (const key of keys) delete body[key];
  return body;
}

export function fileForm(file: Blob): FormData {
  const form = new FormData();
  form.append('file', file);
  return form;
}

export interface OrgArgs {
  orgId: string;
}
export interface ChannelArgs extends OrgArgs {
  channelId: string;
}
export interface MessageArgs extends ChannelArgs {
  messageId: string;
}
export interface SessionArgs extends ChannelArgs {
  sessionId: string;
}

export const channelPath = ({ orgId, channelId }: ChannelArgs) =>
  path`/organizations/${orgId}/channels/${channelId}`;
export const messagePath = (a: MessageArgs) => `${channelPath(a)}${path`/messages/${a.messageId}`}`;
export const sessionPath = (a: SessionArgs) => `${channelPath(a)}${path`/code-sessions/${a.sessionId}`}`;

/** A read with an offline answer: the service first, the registered offline read when unreachable. */
export async function readWithFallback<T>(
  request: RequestDescription,
  signal: AbortSignal,
  read: (() => Promise<T | null | undefined>) | undefined,
  dropErrorMeta = false,
): Promise<Result<T>> {
  const result = await serviceRequest<T>(request, { signal });
  return (await withOfflineFallback(result, read, { dropErrorMeta })) as Result<T>;
}

export function signedInUserId(state: unknown): string | undefined {
  const id = (state as { auth?: { user?: { id?: unknown } | null } } | null)?.auth?.user?.id;
  return typeof id === 'string' ? id : loadPersistedUser()?.id;
}

type RetaggedQuery = 'listMyChannels' | 'listInvitations' | 'listNotifications' | 'listMessages';

/**
 * Provides the tags of the data an entry holds once a fetch settles. The cache computes a fetch's
 * tags from that fetch's own answer: after a failure (the entry keeps its last data) that is only the
 * list tag, so the per-item tags of the rows still shown would vanish until the next success.
 */
export function retagFromEntry(endpoint: RetaggedQuery, when: 'always' | 'after failure') {
  return async (
    args: unknown,
    lifecycle: {
      dispatch: (action: unknown) => unknown;
      getCacheEntry: () => { data?: unknown };
      queryFulfilled: Promise<unknown>;
    },
  ): Promise<void> => {
    const failed = await lifecycle.queryFulfilled.then(
      () => false,
      () => true,
    );
    if ((failed || when === 'always') && lifecycle.getCacheEntry().data !== undefined) {
      lifecycle.dispatch(chatApiUtil().patchQueryData(endpoint, args as never, [], true));
    }
  };
}

/** The data of a successful call, or undefined when it failed (failures are the caller's to show). */
export async function settled<T>(queryFulfilled: Promise<{ data: T }>): Promise<T | undefined> {
  try {
    return (await queryFulfilled).data;
  } catch {
    return undefined;
  }
}
