// Prefills put what the offline database knows into the response cache before the service answers,
// so that a channel opens at once when offline or slow. A delivered answer is never overwritten.
import { chatApi } from '../core/chatApi';
import { MESSAGE_PAGE_SIZE } from '../core/messagePages';
import { readChannel, readChannelMembers, readChannelMessages, readOrgChannels } from './offlineCache';

type GetState = () => unknown;
type Dispatch = (action: unknown) => unknown;
type Endpoint = { select: (arg: unknown) => (state: never) => { data?: unknown } };

function holdsResult(getState: GetState, endpoint: string, arg: unknown): boolean {
  const ep = (chatApi.endpoints as unknown as Record<string, Endpoint>)[endpoint]!;
  return ep.select(arg)(getState() as never).data !== undefined;
}

function prefill(endpoint: string, arg: unknown, read: () => Promise<unknown>) {
  return async (dispatch: Dispatch, getState: GetState): Promise<void> => {
    try {
      if (holdsResult(getState, endpoint, arg)) return;
      const data = await read();
      const empty =
        data == null ||
        (Array.isArray(data) && data.length === 0) ||
        (Array.isArray((data as { items?: unknown }).items) &&
          (data as { items: unknown[] }).items.length === 0);
      if (empty || holdsResult(getState, endpoint, arg)) return;
      const upsert = chatApi.util.upsertQueryData as unknown as (
        e: string,
        a: unknown,
        d: unknown,
      ) => unknown;
      await dispatch(upsert(endpoint, arg, data));
    } catch {
      // The service's answer fills the entry anyway.
    }
  };
}

export const prefillChannelList = (orgId: string) =>
  prefill('listMyChannels', { orgId }, () => readOrgChannels(orgId));

export const prefillMessages = (orgId: string, channelId: string) =>
  prefill('listMessages', { orgId, channelId }, async () => ({
    ...(await readChannelMessages(channelId, MESSAGE_PAGE_SIZE)),
    fromCache: true,
  }));

export const prefillChannel = (orgId: string, channelId: string) =>
  prefill('getChannel', { orgId, channelId }, () => readChannel(channelId));

export const prefillChannelMembers = (orgId: string, channelId: string) =>
  prefill('listChannelMembers', { orgId, channelId }, () => readChannelMembers(channelId));
