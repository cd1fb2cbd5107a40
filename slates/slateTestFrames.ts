// The service's side of the y-protocols messages in unit tests: the frames a scripted slate socket
// (core/scriptedSocket.ts) feeds the provider, and a reader for what the provider sent.
import * as decoding from 'lib0/decoding';
import * as encoding from 'lib0/encoding';
import * as awarenessProtocol from 'y-protocols/awareness';
import * as syncProtocol from 'y-protocols/sync';
import type * as Y from 'yjs';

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
