// A scripted stand-in for the slate socket in unit tests, and the service's side of the y-protocols
// messages: the test opens, feeds and closes it, and reads what the provider sent.
import * as decoding from 'lib0/decoding';
import * as encoding from 'lib0/encoding';
import * as awarenessProtocol from 'y-protocols/awareness';
import * as syncProtocol from 'y-protocols/sync';
import type * as Y from 'yjs';
import type { SlateSocket, SlateSocketFactory } from './syncProvider';

export class ScriptedSlateSocket implements SlateSocket {
  readyState = 0;
  binaryType = 'blob';
  readonly sent: Uint8Array[] = [];
  closeCalls = 0;
  onopen: SlateSocket['onopen'] = null;
  onmessage: SlateSocket['onmessage'] = null;
  onerror: SlateSocket['onerror'] = null;
  onclose: SlateSocket['onclose'] = null;

  constructor(readonly url: string) {}

  send(data: Uint8Array): void {
    if (this.readyState !== 1) throw new Error('not open');
    this.sent.push(data);
  }

  close(): void {
    this.closeCalls += 1;
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({ code: 1000 });
  }

  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }

  receive(frame: Uint8Array): void {
    // Browsers hand binary frames over as ArrayBuffers (binaryType "arraybuffer").
    this.onmessage?.({ data: frame.slice().buffer });
  }

  /** The service (or the network) ends the connection. */
  drop(code = 1006): void {
    this.readyState = 3;
    this.onclose?.({ code });
  }
}

export function scriptedSlateSockets(): {
  create: SlateSocketFactory;
  all: ScriptedSlateSocket[];
  last: () => ScriptedSlateSocket;
} {
  const all: ScriptedSlateSocket[] = [];
  return {
    all,
    create: (url) => {
      const socket = new ScriptedSlateSocket(url);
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

function message(write: (encoder: encoding.Encoder) => void): Uint8Array {
  const encoder = encoding.createEncoder();
  write(encoder);
  return encoding.toUint8Array(encoder);
}

/** What the service sends: its step 1, a step 2 or an update, and awareness states. */
export const serviceFrames = {
  step1: (doc: Y.Doc) =>
    message((e) => {
      encoding.writeVarUint(e, 0);
      syncProtocol.writeSyncStep1(e, doc);
    }),
  step2: (doc: Y.Doc, stateVector?: Uint8Array) =>
    message((e) => {
      encoding.writeVarUint(e, 0);
      syncProtocol.writeSyncStep2(e, doc, stateVector);
    }),
  update: (update: Uint8Array) =>
    message((e) => {
      encoding.writeVarUint(e, 0);
      syncProtocol.writeUpdate(e, update);
    }),
  awareness: (awareness: awarenessProtocol.Awareness, clients: number[]) =>
    message((e) => {
      encoding.writeVarUint(e, 1);
      encoding.writeVarUint8Array(e, awarenessProtocol.encodeAwarenessUpdate(awareness, clients));
    }),
};

export type SentFrame =
  | { kind: 'step1' | 'step2' | 'update'; payload: Uint8Array }
  | { kind: 'awareness'; states: { clientId: number; clock: number; state: unknown }[] };

/** Reads a frame the provider sent. */
export function readFrame(bytes: Uint8Array): SentFrame {
  const decoder = decoding.createDecoder(bytes);
  const type = decoding.readVarUint(decoder);
  if (type === 0) {
    const step = decoding.readVarUint(decoder);
    const kind = (['step1', 'step2', 'update'] as const)[step];
    if (!kind) throw new Error(`unknown sync step ${step}`);
    return { kind, payload: decoding.readVarUint8Array(decoder) };
  }
  if (type !== 1) throw new Error(`unknown message type ${type}`);
  const update = decoding.createDecoder(decoding.readVarUint8Array(decoder));
  const states = [];
  for (let n = decoding.readVarUint(update); n > 0; n--) {
    const clientId = decoding.readVarUint(update);
    const clock = decoding.readVarUint(update);
    states.push({ clientId, clock, state: JSON.parse(decoding.readVarString(update)) as unknown });
  }
  return { kind: 'awareness', states };
}
