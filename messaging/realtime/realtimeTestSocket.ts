// A scripted stand-in for the platform WebSocket in unit tests: the test opens, feeds and closes it.
import type { RealtimeSocket, SocketFactory } from './realtimeConnection';

export class ScriptedSocket implements RealtimeSocket {
  readyState = 0;
  readonly sent: unknown[] = [];
  closedByClient = false;
  onopen: RealtimeSocket['onopen'] = null;
  onmessage: RealtimeSocket['onmessage'] = null;
  onerror: RealtimeSocket['onerror'] = null;
  onclose: RealtimeSocket['onclose'] = null;

  constructor(readonly url: string) {}

  send(data: string): void {
    if (this.readyState !== 1) throw new Error('not open');
    this.sent.push(JSON.parse(data));
  }

  close(): void {
    this.closedByClient = true;
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({ code: 1000 });
  }

  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }

  receive(frame: unknown): void {
    this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) });
  }

  /** The service ends the connection. */
  drop(code = 1006): void {
    this.readyState = 3;
    this.onclose?.({ code });
  }
}

/** A socket factory that remembers every socket it made, newest last. */
export function scriptedSockets(): {
  create: SocketFactory;
  all: ScriptedSocket[];
  last: () => ScriptedSocket;
} {
  const all: ScriptedSocket[] = [];
  return {
    all,
    create: (url) => {
      const socket = new ScriptedSocket(url);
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
