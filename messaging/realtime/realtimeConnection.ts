// The realtime socket of the active organisation: one per connection setup (organisation, user and
// channel set). It keeps the socket open (reconnecting every 2 s), sends the presence heartbeat and
// typing notices, keeps the presence lists fresh, and after a reconnect makes the cached lists fetch
// again what may have changed while it was away. Events go to `handleRealtimeEvent`.
import { cacheTags } from '../../core/cacheTags';
import { chatApi } from '../../core/chatApi';
import { webSocketBase } from '../../core/config';
import { noteEventGap } from '../../core/listJournal';
import { currentAccessToken } from '../../core/sessionTokens';
import { renewAccessToken } from '../../core/transport';
import { setOnlineUsers, setUserStatuses } from '../../state/presenceSlice';
import { parseRealtimeEvent } from '../../core/realtimeEvents';
import {
  ExpiryTimers,
  handleRealtimeEvent,
  type EventDispatch,
  type NewMessageNotifier,
  type OutboxSettler,
} from './handleRealtimeEvent';
import { notifyNewMessage as notifyOfMessage } from '../notifications/notifyNewMessage';
import { settleOutboxEntry } from '../outbox/outbox';

export const RECONNECT_DELAY_MS = 2000;
export const HEARTBEAT_PERIOD_MS = 30000;

/** The service closes the socket with these when the token is refused or the user left the organisation. */
export const CLOSE_UNAUTHORIZED = 4401;
export const CLOSE_FORBIDDEN = 4403;

const OPEN = 1;

/** The part of a WebSocket the connection uses (the browser's, or node's `ws` in tests). */
export interface RealtimeSocket {
  readonly readyState: number;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: { code?: number }) => void) | null;
}

export type SocketFactory = (url: string) => RealtimeSocket;

const browserSocket: SocketFactory = (url) => new WebSocket(url) as unknown as RealtimeSocket;

/** The stream's address; the token goes in as stored, without encoding. */
export function realtimeUrl(orgId: string, token: string): string {
  return `${webSocketBase()}/api/v1/organizations/${orgId}/chat/ws?token=${token}`;
}

export interface RealtimeSetup {
  dispatch: EventDispatch;
  orgId: string;
  userId: string | null;
  /** Ids of the user's channels in the organisation (empty until the channel list has loaded). */
  channelIds: readonly string[];
  /** The channel of the open channel page, if any. */
  currentChannelId: () => string | null;
  /** Told whenever the socket opens or closes. */
  onConnectedChange?: (connected: boolean) => void;
  createSocket?: SocketFactory;
  /** Default: the client's outbox. */
  settleOutboxEntry?: OutboxSettler;
  /** Default: the client's new-message notifications. */
  notifyNewMessage?: NewMessageNotifier;
}

function frameText(data: unknown): string | null {
  if (typeof data === 'string') return data;
  // node's `ws` hands text frames over as buffers.
  if (data instanceof Uint8Array) return new TextDecoder().decode(data);
  return null;
}

/**
 * One connection setup. It connects at once (when a token is stored) and lives until `teardown`.
 * Every callback checks the torn-down flag, so nothing of a discarded setup reaches the store.
 */
export class RealtimeConnection {
  private readonly setup: RealtimeSetup;
  private readonly timers = new ExpiryTimers();
  private readonly createSocket: SocketFactory;
  private token: string | null;
  private socket: RealtimeSocket | null = null;
  private tornDown = false;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private heartbeat: ReturnType<typeof setInterval> | null = null;
  private openedBefore = false;
  private pingCount = 0;
  private isConnected = false;
  /** A token renewal after the service refused the token; the next attempt waits for it. */
  private renewal: Promise<void> | null = null;

  constructor(setup: RealtimeSetup) {
    this.setup = setup;
    this.createSocket = setup.createSocket ?? browserSocket;
    this.token = currentAccessToken();
    if (this.token) this.connect();
  }

  get connected(): boolean {
    return this.isConnected;
  }

  /** Sends a typing notice when the socket is open; otherwise it is dropped. */
  sendTyping(channelId: string, threadId?: string | null): void {
    const frame: Record<string, string> = { type: 'typing', channel_id: channelId };
    if (threadId) frame.thread_id = threadId;
    this.send(frame);
  }

  /** Asks for the online members and custom statuses again (failures leave the store as it is). */
  refreshPresence(): void {
    const { dispatch, orgId } = this.setup;
    const options = { forceRefetch: true, subscribe: false } as const;
    const online = dispatch(chatApi.endpoints.listOnlineMembers.initiate({ orgId }, options));
    const statuses = dispatch(chatApi.endpoints.listPresenceStatuses.initiate({ orgId }, options));
    void online.then((result) => {
      if (!this.tornDown && result.data) dispatch(setOnlineUsers(result.data));
    });
    void statuses.then((result) => {
      if (!this.tornDown && result.data) dispatch(setUserStatuses(result.data));
    });
  }

  /** Discards the setup: no callback of it has any effect afterwards. */
  teardown(): void {
    if (this.tornDown) return;
    this.tornDown = true;
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    this.stopHeartbeat();
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      try {
        socket.close();
      } catch {
        // Closing a socket that never opened may throw; it is gone either way.
      }
    }
    this.timers.expireAll();
    const { dispatch } = this.setup;
    // Presence of this organisation must not be shown under the next one.
    dispatch(setOnlineUsers([]));
    dispatch(setUserStatuses([]));
    this.setConnected(false);
  }

  private connect(): void {
    if (this.tornDown || !this.token) return;
    let socket: RealtimeSocket;
    try {
      socket = this.createSocket(realtimeUrl(this.setup.orgId, this.token));
    } catch {
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    const current = () => !this.tornDown && this.socket === socket;

    socket.onopen = () => {
      if (current()) this.opened();
    };
    socket.onmessage = (event) => {
      if (current()) this.received(event.data);
    };
    socket.onerror = () => {
      if (!current()) return;
      try {
        socket.close();
      } catch {
        // The close event follows either way.
      }
    };
    socket.onclose = (event) => {
      if (current()) this.closed(event?.code);
    };
  }

  private opened(): void {
    this.setConnected(true);
    this.refreshPresence();
    if (this.openedBefore) this.resync();
    this.openedBefore = true;
    this.pingCount = 0;
    this.stopHeartbeat();
    this.heartbeat = setInterval(() => {
      if (!this.send({ type: 'presence.ping' })) return;
      this.pingCount += 1;
      if (this.pingCount % 2 === 0) this.refreshPresence();
    }, HEARTBEAT_PERIOD_MS);
  }

  private received(data: unknown): void {
    const frame = frameText(data);
    if (frame === null) return;
    const event = parseRealtimeEvent(frame);
    if (!event) return;
    const { dispatch, orgId, userId, channelIds, currentChannelId, notifyNewMessage } = this.setup;
    handleRealtimeEvent(event, {
      dispatch,
      orgId,
      myId: userId,
      currentChannelId,
      channelIds,
      timers: this.timers,
      settleOutboxEntry: this.setup.settleOutboxEntry ?? ((id) => void settleOutboxEntry(id)),
      notifyNewMessage: notifyNewMessage ?? ((message) => void dispatch(notifyOfMessage(message))),
    });
  }

  private closed(code: number | undefined): void {
    this.socket = null;
    this.stopHeartbeat();
    this.setConnected(false);
    if (code === CLOSE_FORBIDDEN) {
      // No longer a member: retrying cannot succeed. The organisation list fetches again so the
      // workspace can move on to one the user still belongs to.
      this.setup.dispatch(chatApi.util.invalidateTags([cacheTags.organizations()]));
      return;
    }
    if (code === CLOSE_UNAUTHORIZED) this.renewal ??= this.renewToken();
    this.scheduleReconnect();
  }

  /**
   * The service refused the token read at setup (it expired while the workspace was open). The
   * token the REST transport holds now is taken; when it is the refused one, one authenticated call
   * lets the transport refresh it (the one shared refresh). A failed refresh clears the stored tokens,
   * and then there is nothing to reconnect with until the next sign-in.
   */
  private async renewToken(): Promise<void> {
    const token = await renewAccessToken(this.token).catch(() => currentAccessToken());
    if (!this.tornDown) this.token = token;
    this.renewal = null;
  }

  private scheduleReconnect(): void {
    if (this.tornDown) return;
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      if (this.renewal) void this.renewal.then(() => this.connect());
      else this.connect();
    }, RECONNECT_DELAY_MS);
  }

  /** What may have changed while the socket was closed is fetched again by the lists showing it. */
  private resync(): void {
    noteEventGap();
    const channelId = this.setup.currentChannelId();
    this.setup.dispatch(
      chatApi.util.invalidateTags([
        cacheTags.channelList(),
        cacheTags.notificationList(),
        ...(channelId ? [cacheTags.messageList(channelId)] : []),
        // Replies that came while the socket was down: every open thread fetches again.
        cacheTags.allThreads(),
      ]),
    );
  }

  private send(frame: object): boolean {
    const socket = this.socket;
    if (this.tornDown || !socket || socket.readyState !== OPEN) return false;
    try {
      socket.send(JSON.stringify(frame));
      return true;
    } catch {
      return false;
    }
  }

  private stopHeartbeat(): void {
    if (this.heartbeat !== null) clearInterval(this.heartbeat);
    this.heartbeat = null;
  }

  private setConnected(connected: boolean): void {
    if (this.isConnected === connected) return;
    this.isConnected = connected;
    try {
      this.setup.onConnectedChange?.(connected);
    } catch {
      // A listener's failure is its own.
    }
  }
}
