// Two signed-in clients, each with its own store and realtime connection, against the real local
// service: what one sends through the catalogue reaches the other's cached lists, and typing notices
// travel between them. Both clients share this process, so the token store is switched to the
// person whose REST call goes out; each connection keeps the token it read when it was set up.
import 'fake-indexeddb/auto';
import { existsSync } from 'node:fs';
import WebSocket from 'ws';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { chatApi } from '../../core/chatApi';
import { overrideConfig } from '../../core/config';
import type { Channel } from '../../core/records';
import { currentAccessToken } from '../../core/sessionTokens';
import { memoryTokenStore, setTokenStore, type TokenStore } from '../../core/tokenStore';
import type { EventDispatch } from '../../messaging/realtime/handleRealtimeEvent';
import { RealtimeConnection, type RealtimeSocket } from '../../messaging/realtime/realtimeConnection';
import { createAppStore } from '../../state/store';
import { SERVICE_BIN, signInWithMailbox, startService, type RunningService } from '../support/service';
import { createWorkspace, restClient, type Person } from '../support/workspace';

type Store = ReturnType<typeof createAppStore>;

interface Client {
  person: Person;
  tokens: TokenStore;
  store: Store;
  connection: RealtimeConnection;
  connected: Promise<void>;
}

describe.skipIf(!existsSync(SERVICE_BIN))('realtime client against the local service', () => {
  let service: RunningService;
  let orgId: string;
  let channelId: string;
  let ada: Client;
  let ben: Client;

  /** Runs a REST call of the given client with its token. */
  async function as<T>(client: Client, call: () => Promise<T>): Promise<T> {
    setTokenStore(client.tokens);
    try {
      return await call();
    } finally {
      setTokenStore(ben.tokens);
    }
  }

  function startClient(person: Person): Client {
    const tokens = memoryTokenStore({ access_token: person.token });
    setTokenStore(tokens);
    const store = createAppStore({ platformSignals: false });
    let opened!: () => void;
    const connected = new Promise<void>((resolve) => (opened = resolve));
    const connection = new RealtimeConnection({
      dispatch: store.dispatch as EventDispatch,
      orgId,
      userId: person.id,
      channelIds: [channelId],
      currentChannelId: () => null, // no channel page is open
      onConnectedChange: (value) => value && opened(),
      createSocket: (url) => new WebSocket(url) as unknown as RealtimeSocket,
    });
    return { person, tokens, store, connection, connected };
  }

  beforeAll(async () => {
    service = await startService();
    overrideConfig({ API_BASE_URL: service.baseUrl });
    const workspace = await createWorkspace(service.baseUrl, ['ada@example.com', 'ben@example.com']);
    orgId = workspace.orgId;
    const [adaPerson, benPerson] = workspace.people;
    const channel = await adaPerson!.call<Channel>('POST', `/organizations/${orgId}/channels`, {
      name: 'launch',
      type: 'public',
      member_ids: [benPerson!.id],
    });
    channelId = channel.id;
    ada = startClient(adaPerson!);
    ben = startClient(benPerson!);
    await Promise.all([ada.connected, ben.connected]);
  });

  afterAll(async () => {
    ada?.connection.teardown();
    ben?.connection.teardown();
    setTokenStore(null);
    await service?.stop();
  });

  it("puts a message sent by one client into the other's cached list and raises its unread count", async () => {
    // Ben's screens have his channel list and the channel's messages cached (and subscribed).
    const channels = ben.store.dispatch(chatApi.endpoints.listMyChannels.initiate({ orgId }));
    const messages = ben.store.dispatch(chatApi.endpoints.listMessages.initiate({ orgId, channelId }));
    await Promise.all([channels, messages]);
    const unread = () =>
      chatApi.endpoints.listMyChannels
        .select({ orgId })(ben.store.getState())
        .data?.find((c) => c.id === channelId)?.unread_count;
    const before = unread();
    expect(before).toBe(0);

    const sent = await as(ada, () =>
      ada.store
        .dispatch(
          chatApi.endpoints.sendMessage.initiate({
            orgId,
            channelId,
            body: `Ready for launch, @{${ben.person.id}}?`,
            parent_message_id: null,
            client_msg_id: crypto.randomUUID(),
          }),
        )
        .unwrap(),
    );

    await vi.waitFor(() => {
      const page = chatApi.endpoints.listMessages.select({ orgId, channelId })(ben.store.getState()).data;
      expect(page?.items[0]).toMatchObject({ id: sent.id, body: sent.body, author_id: ada.person.id });
    });
    const row = chatApi.endpoints.listMyChannels
      .select({ orgId })(ben.store.getState())
      .data?.find((c) => c.id === channelId);
    expect(row).toMatchObject({ unread_count: 1, has_unread_mention: true });
    channels.unsubscribe();
    messages.unsubscribe();
  });

  it('shows the other client as typing', async () => {
    ada.connection.sendTyping(channelId);
    await vi.waitFor(() =>
      expect(ben.store.getState().presence.typingByChannel[channelId]).toEqual([ada.person.id]),
    );
    // The sender does not hear its own notice.
    expect(ada.store.getState().presence.typingByChannel[channelId]).toBeUndefined();
  });

  it('knows who is online from the presence refresh and the presence events', async () => {
    await vi.waitFor(() =>
      expect([...ben.store.getState().presence.onlineUserIds].sort()).toEqual(
        [ada.person.id, ben.person.id].sort(),
      ),
    );
    ada.connection.teardown();
    await vi.waitFor(() => expect(ben.store.getState().presence.onlineUserIds).toEqual([ben.person.id]));
  });
});

describe.skipIf(!existsSync(SERVICE_BIN))('realtime client whose access token expires', () => {
  let service: RunningService;
  let connection: RealtimeConnection | null = null;

  beforeAll(async () => {
    // Access tokens live three seconds, so the one read at setup has expired by the reconnect.
    service = await startService({ accessTtl: 3 });
    overrideConfig({ API_BASE_URL: service.baseUrl });
  });

  afterAll(async () => {
    connection?.teardown();
    setTokenStore(null);
    await service?.stop();
  });

  it('renews the refused token through the REST transport and connects again', async () => {
    const {
      orgId,
      people: [cy],
    } = await createWorkspace(service.baseUrl, ['cy@example.com']);
    const tokens = await signInWithMailbox(service.baseUrl, 'cy@example.com');
    setTokenStore(
      memoryTokenStore({ access_token: tokens.access_token, refresh_token: tokens.refresh_token }),
    );
    const store = createAppStore({ platformSignals: false });
    const sockets: WebSocket[] = [];
    const states: boolean[] = [];
    connection = new RealtimeConnection({
      dispatch: store.dispatch as EventDispatch,
      orgId,
      userId: null,
      channelIds: [],
      currentChannelId: () => null,
      onConnectedChange: (value) => states.push(value),
      createSocket: (url) => {
        const socket = new WebSocket(url);
        sockets.push(socket);
        return socket as unknown as RealtimeSocket;
      },
    });
    await vi.waitFor(() => expect(states).toEqual([true]));

    // Let the token expire, then lose the connection (as a network drop would).
    await new Promise((resolve) => setTimeout(resolve, 3500));
    sockets[0]!.terminate();

    // The service admits a socket before refusing its token (4401), so only the hub's list of who is
    // online tells an admitted socket from a refused one.
    await vi.waitFor(
      async () => {
        const renewed = currentAccessToken();
        expect(renewed).toBeTruthy();
        expect(renewed).not.toBe(tokens.access_token);
        const last = sockets.at(-1)!;
        expect(last.url).toContain(`token=${renewed}`);
        expect(last.readyState).toBe(WebSocket.OPEN);
        const online = await restClient(service.baseUrl, renewed!)<string[]>(
          'GET',
          `/organizations/${orgId}/chat/presence`,
        );
        expect(online).toEqual([cy!.id]);
      },
      { timeout: 15_000, interval: 200 },
    );
    expect(connection.connected).toBe(true);
    // At least the attempt with the expired token was refused before the renewal.
    expect(sockets.length).toBeGreaterThanOrEqual(3);
  });
});
