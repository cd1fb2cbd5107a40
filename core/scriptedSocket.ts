// A scripted stand-in for a service socket in unit tests: the test opens, feeds and closes it, and
// reads what the client sent. Text frames are recorded parsed (the realtime stream speaks JSON),
// binary ones as they were sent.
import { SOCKET_CLOSED, SOCKET_OPEN, type ServiceSocket, type ServiceSocketFactory } from './serviceSocket';

type Recorded<Data> = Data extends Uint8Array ? Uint8Array : unknown;

export class ScriptedSocket<Data extends string | Uint8Array = string> implements ServiceSocket<Data> {
  readyState = 0;
  binaryType = 'blob';
  readonly sent: Recorded<Data>[] = [];
  /** How often the client closed it. */
  closeCalls = 0;
  onopen: ServiceSocket['onopen'] = null;
  onmessage: ServiceSocket['onmessage'] = null;
  onerror: ServiceSocket['onerror'] = null;
  onclose: ServiceSocket['onclose'] = null;

  constructor(readonly url: string) {}

  get closedByClient(): boolean {
    return this.closeCalls > 0;
  }

  send(data: Data): void {
    if (this.readyState !== SOCKET_OPEN) throw new Error('not open');
    this.sent.push((typeof data === 'string' ? JSON.parse(data) : data) as Recorded<Data>);
  }

  close(): void {
    this.closeCalls += 1;
    if (this.readyState === SOCKET_CLOSED) return;
    this.readyState = SOCKET_CLOSED;
    this.onclose?.({ code: 1000 });
  }

  open(): void {
    this.readyState = SOCKET_OPEN;
    this.onopen?.({});
  }

  /** A frame from the service: bytes arrive as an ArrayBuffer (binaryType "arraybuffer"), text as is, anything else as JSON. */
  receive(frame: Data extends Uint8Array ? Uint8Array : unknown): void {
    let data: unknown;
    if (frame instanceof Uint8Array) data = frame.slice().buffer;
    else data = typeof frame === 'string' ? frame : JSON.stringify(frame);
    this.onmessage?.({ data });
  }

  /** The service (or the network) ends the connection. */
  drop(code = 1006): void {
    this.readyState = SOCKET_CLOSED;
    this.onclose?.({ code });
  }
}

/** A socket factory that remembers every socket it made, newest last. */
export function scriptedSockets<Data extends string | Uint8Array = string>(): {
  create: ServiceSocketFactory<Data>;
  all: ScriptedSocket<Data>[];
  last: () => ScriptedSocket<Data>;
} {
  const all: ScriptedSocket<Data>[] = [];
  return {
    all,
    create: (url) => {
      const socket = new ScriptedSocket<Data>(url);
      all.push(socket);
      return socket;
    },
    last: () => {
      const socket = all.at(-1);
      if (!socket) throw new Error('no socket was opened');
      return socket;
    },
  };
}
