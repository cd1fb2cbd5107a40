// The live channel of one open slate: one socket, the shared document and its awareness set. It
// runs the y-protocols sync handshake, sends local edits, applies remote ones, reports a status for
// the pane's badge and reconnects every 2 s after a drop. Edits made while the socket is closed
// stay in the document and travel in the handshake after the reconnect.
import * as decoding from 'lib0/decoding';
import * as encoding from 'lib0/encoding';
import * as awarenessProtocol from 'y-protocols/awareness';
import * as syncProtocol from 'y-protocols/sync';
import type * as Y from 'yjs';

export type SlateStatus = 'connecting' | 'synced' | 'offline';
/**
 * Why the provider stopped sharing until the next local change: a change too large for one
 * message, or a slate that has reached its size limit. Reconnecting on a timer would only send the
 * same refused change again.
 */
export type SlateProblem = 'too-large' | 'full';

export const RECONNECT_DELAY_MS = 2000;
/** The service refused the token, or the user may not open the slate (or it was deleted). */
export const CLOSE_UNAUTHORIZED = 4401;
export const CLOSE_FORBIDDEN = 4403;
/** The service refused a message over its size limit. */
export const CLOSE_MESSAGE_TOO_BIG = 1009;
/** The change would make the slate larger than the service keeps. */
export const CLOSE_SLATE_FULL = 4413;
/** The largest message the service takes on a slate socket. */
export const MAX_MESSAGE_BYTES = 1024 * 1024;

const MESSAGE_SYNC = 0;
const MESSAGE_AWARENESS = 1;
const CONNECTING = 0;
const OPEN = 1;

/** The part of a WebSocket the provider uses (the browser's, node's `ws`, or a scripted one in tests). */
export interface SlateSocket {
  readonly readyState: number;
  binaryType: string;
  send(data: Uint8Array): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: { code?: number }) => void) | null;
}

export type SlateSocketFactory = (url: string) => SlateSocket;

const browserSocket: SlateSocketFactory = (url) => new WebSocket(url) as unknown as SlateSocket;

export interface SlateSyncOptions {
  createSocket?: SlateSocketFactory;
  /**
   * After the service refused the token (4401): a token to try once more with, or null. Without it,
   * or when it answers null or the refused token again, the provider stays offline.
   */
  renewToken?: (refused: string) => Promise<string | null>;
  /** The service refused the slate for good (4403): it is deleted, or the user may not open it. */
  onForbidden?: () => void;
}

function bytesOf(data: unknown): Uint8Array | null {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (data instanceof Uint8Array) return data;
  return null;
}

export class SlateSyncProvider {
  readonly awareness: awarenessProtocol.Awareness;
  status: SlateStatus = 'connecting';
  problem: SlateProblem | null = null;
  connected = false;
  ws: SlateSocket | null = null;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private cancelled = false;
  private openedBefore = false;
  private listeners = new Set<(status: SlateStatus) => void>();
  private readonly createSocket: SlateSocketFactory;

  /**
   * @param address the socket address for a token (built again for every attempt, so an attempt
   *   after a refused token carries the renewed one)
   * @param token the access token to connect with
   */
  constructor(
    private readonly address: (token: string) => string,
    private token: string,
    readonly ydoc: Y.Doc,
    private readonly options: SlateSyncOptions = {},
  ) {
    this.createSocket = options.createSocket ?? browserSocket;
    this.awareness = new awarenessProtocol.Awareness(ydoc);
    ydoc.on('update', this.onDocumentUpdate);
    this.awareness.on('update', this.onAwarenessUpdate);
  }

  get url(): string {
    return this.address(this.token);
  }

  connect(): void {
    this.cancelled = false;
    this.open();
  }

  /**
   * Adds a listener of the status (and of `problem`), tells it the current status at once; answers
   * its removal.
   */
  onStatus(listener: (status: SlateStatus) => void): () => void {
    this.listeners.add(listener);
    listener(this.status);
    return () => this.listeners.delete(listener);
  }

  setStatus(status: SlateStatus): void {
    if (this.status === status) return;
    this.status = status;
    this.notify();
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener(this.status);
  }

  private setProblem(problem: SlateProblem | null): void {
    if (this.problem === problem) return;
    this.problem = problem;
    this.notify();
  }

  sendSyncUpdate(update: Uint8Array): void {
    const encoder = encoding.createEncoder();
    encoding.writeVarUint(encoder, MESSAGE_SYNC);
    syncProtocol.writeUpdate(encoder, update);
    this.send(encoding.toUint8Array(encoder));
  }

  sendAwarenessUpdate(clients: number[]): void {
    const encoder = encoding.createEncoder();
    encoding.writeVarUint(encoder, MESSAGE_AWARENESS);
    encoding.writeVarUint8Array(encoder, awarenessProtocol.encodeAwarenessUpdate(this.awareness, clients));
    this.send(encoding.toUint8Array(encoder));
  }

  /**
   * Stops for good: no reconnect, the others are told this client left (while the socket is
   * open), the socket is closed (once open, when it is still connecting) and forgotten.
   */
  destroy(): void {
    this.cancelled = true;
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    awarenessProtocol.removeAwarenessStates(this.awareness, [this.ydoc.clientID], 'destroy');
    const socket = this.ws;
    this.ws = null;
    this.connected = false;
    if (socket) {
      socket.onmessage = socket.onerror = socket.onclose = null;
      if (socket.readyState === CONNECTING) socket.onopen = () => socket.close();
      else {
        socket.onopen = null;
        socket.close();
      }
    }
    this.listeners.clear();
    this.ydoc.off('update', this.onDocumentUpdate);
    this.awareness.off('update', this.onAwarenessUpdate);
    this.awareness.destroy();
  }

  private open(): void {
    if (this.cancelled) return;
    let socket: SlateSocket;
    try {
      socket = this.createSocket(this.url);
      socket.binaryType = 'arraybuffer';
    } catch {
      this.closed(undefined);
      return;
    }
    this.ws = socket;
    const current = () => !this.cancelled && this.ws === socket;
    socket.onopen = () => {
      if (current()) this.opened();
    };
    socket.onmessage = (event) => {
      if (current()) this.received(event.data);
    };
    socket.onerror = () => {
      if (current()) socket.close();
    };
    socket.onclose = (event) => {
      if (current()) this.closed(event?.code);
    };
  }

  private opened(): void {
    this.connected = true;
    const encoder = encoding.createEncoder();
    encoding.writeVarUint(encoder, MESSAGE_SYNC);
    syncProtocol.writeSyncStep1(encoder, this.ydoc);
    this.send(encoding.toUint8Array(encoder));
    const state = this.awareness.getLocalState();
    if (state !== null) {
      if (this.openedBefore) this.announceAgain(state);
      else this.sendAwarenessUpdate([this.ydoc.clientID]);
    }
    this.openedBefore = true;
  }

  /**
   * When the previous socket went, the service told the others this client was gone, at the clock
   * after the last one it had seen. A state announced at that clock or below is ignored by them, so
   * after a reconnect the local state goes out past it (the listener sends it).
   */
  private announceAgain(state: Record<string, unknown>): void {
    const id = this.ydoc.clientID;
    const meta = this.awareness.meta.get(id);
    if (meta) this.awareness.meta.set(id, { ...meta, clock: meta.clock + 1 });
    this.awareness.setLocalState(state);
  }

  private received(data: unknown): void {
    const bytes = bytesOf(data);
    if (!bytes) return;
    try {
      const decoder = decoding.createDecoder(bytes);
      const type = decoding.readVarUint(decoder);
      if (type === MESSAGE_SYNC) {
        const answer = encoding.createEncoder();
        encoding.writeVarUint(answer, MESSAGE_SYNC);
        // Step 1 is answered with step 2; step 2 and updates are applied with this provider as the
        // origin (a broken update is logged by the protocol and skipped).
        const step = syncProtocol.readSyncMessage(decoder, answer, this.ydoc, this);
        if (encoding.length(answer) > 1) this.send(encoding.toUint8Array(answer));
        if (step === syncProtocol.messageYjsSyncStep2) {
          this.setProblem(null);
          this.setStatus('synced');
        }
      } else if (type === MESSAGE_AWARENESS) {
        awarenessProtocol.applyAwarenessUpdate(this.awareness, decoding.readVarUint8Array(decoder), this);
      }
    } catch (error) {
      console.error('slate: unreadable message skipped', error);
    }
  }

  private closed(code: number | undefined): void {
    this.ws = null;
    this.connected = false;
    this.setStatus('offline');
    // The others' cursors go with the connection; they are announced again after the reconnect.
    const remote = [...this.awareness.getStates().keys()].filter((id) => id !== this.ydoc.clientID);
    awarenessProtocol.removeAwarenessStates(this.awareness, remote, this);
    if (this.cancelled) return;
    if (code === CLOSE_FORBIDDEN) {
      this.options.onForbidden?.();
      return;
    }
    if (code === CLOSE_MESSAGE_TOO_BIG || code === CLOSE_SLATE_FULL) {
      this.setProblem(code === CLOSE_SLATE_FULL ? 'full' : 'too-large');
      return;
    }
    if (code === CLOSE_UNAUTHORIZED) {
      void this.retryWithRenewedToken();
      return;
    }
    this.scheduleReconnect();
  }

  /**
   * An access token lives a quarter of an hour, so a reconnect late in a long session can carry an
   * expired one. One renewal is tried; a token the service refused is never sent again.
   */
  private async retryWithRenewedToken(): Promise<void> {
    const refused = this.token;
    let renewed: string | null = null;
    try {
      renewed = (await this.options.renewToken?.(refused)) ?? null;
    } catch {
      renewed = null;
    }
    if (this.cancelled || !renewed || renewed === refused) return;
    this.token = renewed;
    this.scheduleReconnect();
  }

  private scheduleReconnect(): void {
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.open();
    }, RECONNECT_DELAY_MS);
  }

  private send(bytes: Uint8Array): void {
    const socket = this.ws;
    if (!socket || socket.readyState !== OPEN) return;
    if (bytes.length > MAX_MESSAGE_BYTES) {
      // The service would close the socket on it, and every reconnect would send it again.
      this.ws = null;
      socket.onmessage = socket.onerror = socket.onclose = null;
      socket.close();
      this.closed(CLOSE_MESSAGE_TOO_BIG);
      return;
    }
    try {
      socket.send(bytes);
    } catch {
      // A socket failing mid-send reports its close next.
    }
  }

  /** Local edits go out; what came from the service (origin: this provider) does not go back. */
  private onDocumentUpdate = (update: Uint8Array, origin: unknown): void => {
    if (origin === this) return;
    // Stopped on a refused change: this one may take it back (an undo, a deletion), so the next
    // connection's handshake tries again with what the document holds now.
    if (this.problem !== null) {
      if (this.reconnectTimer === null && !this.cancelled) this.scheduleReconnect();
      return;
    }
    this.sendSyncUpdate(update);
  };

  /**
   * Awareness changes of this side (the local cursor, its renewal and its removal) go out. States
   * that arrived from the service are not echoed: the service already relays them, and an echo of
   * a state whose owner has just left could be taken by the service as a new client of this socket.
   */
  private onAwarenessUpdate = (
    { added, updated, removed }: { added: number[]; updated: number[]; removed: number[] },
    origin: unknown,
  ): void => {
    if (origin === this) return;
    this.sendAwarenessUpdate([...added, ...updated, ...removed]);
  };
}
