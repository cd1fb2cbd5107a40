import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Awareness } from 'y-protocols/awareness';
import * as Y from 'yjs';
import { readFrame, scriptedSlateSockets, serviceFrames, type SentFrame } from './slateTestFrames';
import { MAX_MESSAGE_BYTES, SlateSyncProvider, type SlateStatus } from './syncProvider';

const address = (token: string) => `ws://service/slate/ws?token=${token}`;

function setup(renewToken?: (refused: string) => Promise<string | null>) {
  const sockets = scriptedSlateSockets();
  const doc = new Y.Doc();
  const provider = new SlateSyncProvider(address, 'tok1', doc, { createSocket: sockets.create, renewToken });
  const statuses: SlateStatus[] = [];
  provider.onStatus((status) => statuses.push(status));
  provider.connect();
  return { sockets, doc, provider, statuses };
}

const sentFrames = (socket: { sent: Uint8Array[] }): SentFrame[] => socket.sent.map(readFrame);
const kinds = (socket: { sent: Uint8Array[] }) => sentFrames(socket).map((f) => f.kind);

/** The service's copy: a document holding `text`, answering the client's step 1. */
function serviceWith(text: string) {
  const doc = new Y.Doc();
  doc.getText('content').insert(0, text);
  return doc;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('SlateSyncProvider', () => {
  it('is connecting until the first step 2, synced after it, and offline from a drop until synced again', async () => {
    const { sockets, doc, statuses } = setup();
    const first = sockets.last();
    expect(first.url).toBe('ws://service/slate/ws?token=tok1');
    expect(first.binaryType).toBe('arraybuffer');

    first.open();
    // Step 1 with the (empty) state vector, then the local awareness state, which starts empty.
    const [hello, presence] = sentFrames(first);
    expect(hello).toEqual({ kind: 'step1', payload: Y.encodeStateVector(doc) });
    expect(presence).toEqual({
      kind: 'awareness',
      states: [{ clientId: doc.clientID, clock: 0, state: {} }],
    });
    expect(statuses).toEqual(['connecting']);

    const service = serviceWith('hello');
    first.receive(serviceFrames.step1(service)); // answered, but not yet synced
    expect(kinds(first).at(-1)).toBe('step2');
    expect(statuses).toEqual(['connecting']);
    first.receive(serviceFrames.step2(service, Y.encodeStateVector(doc)));
    expect(doc.getText('content').toString()).toBe('hello');
    expect(statuses).toEqual(['connecting', 'synced']);

    first.drop();
    expect(statuses).toEqual(['connecting', 'synced', 'offline']);
    await vi.advanceTimersByTimeAsync(1999);
    expect(sockets.all).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sockets.all).toHaveLength(2);
    sockets.last().open();
    expect(statuses.at(-1)).toBe('offline'); // a new attempt is not "connecting" again
    sockets.last().receive(serviceFrames.step2(service, Y.encodeStateVector(doc)));
    expect(statuses).toEqual(['connecting', 'synced', 'offline', 'synced']);
  });

  it.each([
    { code: 4403, renewed: undefined, attempts: 0, why: 'not allowed: stops for good' },
    { code: 4401, renewed: undefined, attempts: 0, why: 'token refused, nothing to renew with' },
    { code: 4401, renewed: 'tok1', attempts: 0, why: 'token refused and the renewal gives it back' },
    { code: 4401, renewed: 'tok2', attempts: 1, why: 'token refused, retried once with the renewed one' },
    { code: 1006, renewed: undefined, attempts: 1, why: 'network drop: retried' },
    { code: 1011, renewed: undefined, attempts: 1, why: 'service error: retried' },
    { code: 1009, renewed: undefined, attempts: 0, why: 'message too big: waits for a local change' },
    { code: 4413, renewed: undefined, attempts: 0, why: 'slate full: waits for a local change' },
  ])('after close $code: $why', async ({ code, renewed, attempts }) => {
    const renew = vi.fn(async () => renewed ?? null);
    const { sockets, statuses } = setup(renew);
    sockets.last().open();
    sockets.last().drop(code);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(statuses.at(-1)).toBe('offline');
    expect(sockets.all).toHaveLength(1 + attempts);
    expect(renew).toHaveBeenCalledTimes(code === 4401 ? 1 : 0);
    if (attempts && code === 4401) expect(sockets.last().url).toBe('ws://service/slate/ws?token=tok2');
  });

  // Reconnecting on a timer would send the refused change again, every 2 s, for ever.
  it.each([
    { what: 'a change too large to send', problem: 'too-large', refuse: null },
    { what: 'the service refusing a message as too big', problem: 'too-large', refuse: 1009 },
    { what: 'the service finding the slate full', problem: 'full', refuse: 4413 },
  ] as const)('stops on $what, says why, and tries again after the next local change', async (c) => {
    const { sockets, doc, provider, statuses } = setup();
    const service = serviceWith('shared');
    const first = sockets.last();
    first.open();
    first.receive(serviceFrames.step2(service, Y.encodeStateVector(doc)));
    const before = first.sent.length;
    doc.getText('content').insert(0, c.refuse ? 'x' : 'x'.repeat(MAX_MESSAGE_BYTES));
    if (c.refuse) first.drop(c.refuse);
    else expect(first.sent.length).toBe(before); // never sent
    expect(provider.problem).toBe(c.problem);
    expect(statuses.at(-1)).toBe('offline');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(sockets.all).toHaveLength(1);

    // Taking it back (or any other change) earns one more try, which clears the problem once synced.
    doc.getText('content').delete(0, doc.getText('content').length);
    await vi.advanceTimersByTimeAsync(2000);
    expect(sockets.all).toHaveLength(2);
    const second = sockets.last();
    second.open();
    second.receive(serviceFrames.step1(service));
    second.receive(serviceFrames.step2(service, Y.encodeStateVector(doc)));
    expect(provider.problem).toBe(null);
    expect(statuses.at(-1)).toBe('synced');
  });

  it('closes a socket destroyed while connecting as soon as it opens, and never reconnects', async () => {
    const { sockets, provider, statuses } = setup();
    const socket = sockets.last();
    provider.destroy();
    expect(socket.closeCalls).toBe(0);
    socket.open();
    expect(socket.closeCalls).toBe(1);
    expect(socket.sent).toEqual([]); // no handshake on a destroyed provider
    await vi.advanceTimersByTimeAsync(30_000);
    expect(sockets.all).toHaveLength(1);
    expect(statuses).toEqual(['connecting']);
  });

  it('announces its departure before closing an open socket on destroy', async () => {
    const { sockets, doc, provider } = setup();
    const socket = sockets.last();
    socket.open();
    provider.destroy();
    expect(sentFrames(socket).at(-1)).toEqual({
      kind: 'awareness',
      states: [{ clientId: doc.clientID, clock: 1, state: null }],
    });
    expect(socket.closeCalls).toBe(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(sockets.all).toHaveLength(1);
  });

  it('sends local edits only, and brings edits made while offline back in the handshake', async () => {
    const { sockets, doc } = setup();
    const service = serviceWith('shared');
    const first = sockets.last();
    first.open();
    first.receive(serviceFrames.step2(service, Y.encodeStateVector(doc)));
    const before = first.sent.length;

    doc.getText('content').insert(0, '> ');
    const local = sentFrames(first).slice(before);
    expect(local.map((f) => f.kind)).toEqual(['update']);
    Y.applyUpdate(service, (local[0] as { payload: Uint8Array }).payload);

    // A remote update is applied, not sent back.
    const remote = new Y.Doc();
    Y.applyUpdate(remote, Y.encodeStateAsUpdate(service));
    let remoteUpdate: Uint8Array | null = null;
    remote.on('update', (u: Uint8Array) => (remoteUpdate = u));
    remote.getText('content').insert(remote.getText('content').length, '!');
    Y.applyUpdate(service, remoteUpdate!);
    first.receive(serviceFrames.update(remoteUpdate!));
    expect(doc.getText('content').toString()).toBe('> shared!');
    expect(first.sent.length).toBe(before + 1);

    // Typed while the socket is down: not queued, but answered to the service's step 1 later.
    first.drop();
    doc.getText('content').insert(0, 'offline ');
    await vi.advanceTimersByTimeAsync(2000);
    const second = sockets.last();
    second.open();
    second.receive(serviceFrames.step1(service));
    const answer = sentFrames(second).find((f) => f.kind === 'step2') as { payload: Uint8Array };
    Y.applyUpdate(service, answer.payload);
    expect(service.getText('content').toString()).toBe('offline > shared!');
  });

  it('shows others while connected, does not echo their states, and forgets them on a drop', () => {
    const { sockets, doc, provider } = setup();
    const socket = sockets.last();
    socket.open();
    const other = new Awareness(new Y.Doc());
    other.setLocalState({ cursor: { anchor: 1, head: 2 }, user: { name: 'Grace' } });
    const before = socket.sent.length;
    socket.receive(serviceFrames.awareness(other, [other.clientID]));
    expect(provider.awareness.getStates().get(other.clientID)).toMatchObject({ user: { name: 'Grace' } });
    expect(socket.sent.length).toBe(before);

    provider.awareness.setLocalStateField('cursor', { anchor: 'a', head: 'b' });
    expect(sentFrames(socket).slice(before)).toEqual([
      {
        kind: 'awareness',
        states: [{ clientId: doc.clientID, clock: 1, state: { cursor: { anchor: 'a', head: 'b' } } }],
      },
    ]);

    socket.drop();
    expect([...provider.awareness.getStates().keys()]).toEqual([doc.clientID]);
    other.destroy();
    provider.destroy();
  });

  it('announces itself after a reconnect past the departure the service announced for it', async () => {
    const { sockets, doc, provider } = setup();
    sockets.last().open();
    provider.awareness.setLocalStateField('cursor', { anchor: 'a', head: 'a' }); // clock 1
    sockets.last().drop(); // the others are told "gone" at clock 2
    await vi.advanceTimersByTimeAsync(2000);
    sockets.last().open();
    expect(sentFrames(sockets.last()).filter((f) => f.kind === 'awareness')).toEqual([
      {
        kind: 'awareness',
        states: [{ clientId: doc.clientID, clock: 3, state: { cursor: { anchor: 'a', head: 'a' } } }],
      },
    ]);
    provider.destroy();
  });

  it('skips a frame it cannot read and goes on', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { sockets, doc, statuses } = setup();
    const socket = sockets.last();
    socket.open();
    socket.receive(new Uint8Array([0, 1, 200])); // a step 2 whose length runs past the end
    expect(logged).toHaveBeenCalled();
    socket.receive(serviceFrames.step2(serviceWith('ok'), Y.encodeStateVector(doc)));
    expect(statuses.at(-1)).toBe('synced');
    expect(doc.getText('content').toString()).toBe('ok');
    logged.mockRestore();
  });
});
