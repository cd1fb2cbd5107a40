// Cross-checks the service's C++ Yjs codec against the real `yjs` package: updates from several
// clients making random concurrent edits are merged and diffed in C++, and the results applied
// to fresh documents must give the same text as the documents that produced them.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { createInterface } from 'node:readline';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { SERVICE_BIN } from '../support/service';

const TOOL = process.env.ZELTO_YJS_TOOL ?? join(dirname(SERVICE_BIN), 'zelto-yjs-tool');

let tool: ChildProcessWithoutNullStreams;
let pending: ((line: string) => void)[] = [];

const hex = (b: Uint8Array) => Buffer.from(b).toString('hex') || '-';
const bytes = (h: string) => new Uint8Array(Buffer.from(h, 'hex'));

function call(op: string, ...args: Uint8Array[]): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    pending.push((line) => (line.startsWith('error') ? reject(new Error(line)) : resolve(bytes(line))));
    tool.stdin.write(`${op} ${args.map(hex).join(' ')}\n`);
  });
}

beforeAll(() => {
  tool = spawn(TOOL, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  createInterface({ input: tool.stdout }).on('line', (line) => pending.shift()?.(line));
});
afterAll(() => {
  tool.stdin.end();
  pending = [];
});

// Deterministic pseudo-random numbers so a failure can be replayed.
function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const WORDS = ['a', 'hello ', 'ü', '日本', '👍🏽', '\n', 'x'.repeat(20), '🙂'];

/** Clients that edit concurrently and sync now and then; every update each one emits is kept. */
function simulate(seed: number, clients = 3, rounds = 40) {
  const rand = rng(seed);
  const docs = Array.from({ length: clients }, () => new Y.Doc());
  const updates: Uint8Array[] = [];
  docs.forEach((d) =>
    d.on('update', (u: Uint8Array, origin: unknown) => {
      if (origin !== 'sync') updates.push(u);
    }),
  );
  for (let r = 0; r < rounds; r++) {
    const doc = docs[Math.floor(rand() * clients)];
    const text = doc.getText('content');
    if (text.length > 0 && rand() < 0.35) {
      const at = Math.floor(rand() * text.length);
      text.delete(at, Math.min(text.length - at, 1 + Math.floor(rand() * 5)));
    } else {
      text.insert(Math.floor(rand() * (text.length + 1)), WORDS[Math.floor(rand() * WORDS.length)]);
    }
    if (rand() < 0.2) {
      const [a, b] = [docs[Math.floor(rand() * clients)], docs[Math.floor(rand() * clients)]];
      Y.applyUpdate(b, Y.encodeStateAsUpdate(a, Y.encodeStateVector(b)), 'sync');
    }
  }
  const reference = new Y.Doc();
  updates.forEach((u) => Y.applyUpdate(reference, u));
  return { docs, updates, rand, expected: reference.getText('content').toString() };
}

function textOf(...parts: Uint8Array[]) {
  const d = new Y.Doc();
  parts.forEach((p) => Y.applyUpdate(d, p));
  return d.getText('content').toString();
}

describe('C++ Yjs codec against the yjs package', () => {
  it.each([1, 2, 3, 4, 5, 6])('merges shuffled and overlapping updates (seed %i)', async (seed) => {
    const { docs, updates, rand, expected } = simulate(seed);
    // Overlapping inputs, as after reconnects: whole document states plus single updates.
    const inputs = [...updates, ...docs.map((d) => Y.encodeStateAsUpdate(d))].sort(() => rand() - 0.5);
    const merged = await call('merge', ...inputs);
    expect(textOf(merged)).toBe(expected);
    expect(merged).toEqual(Y.mergeUpdates(inputs));
    expect(await call('sv', merged)).toEqual(Y.encodeStateVectorFromUpdate(merged));
    // Merging a merge with its parts is stable (storage does not grow with repeats).
    expect((await call('merge', merged, ...updates.slice(0, 5))).length).toBe(merged.length);
  });

  it.each([7, 8, 9])('diffs against a peer state vector (seed %i)', async (seed) => {
    const { docs, updates, expected } = simulate(seed);
    const merged = await call('merge', ...updates);
    for (const peer of docs) {
      const sv = Y.encodeStateVector(peer);
      const diff = await call('diff', merged, sv);
      expect(diff).toEqual(Y.diffUpdate(merged, sv));
      Y.applyUpdate(peer, diff);
      expect(peer.getText('content').toString()).toBe(expected);
    }
    // An empty peer gets everything.
    expect(textOf(await call('diff', merged, new Uint8Array([0])))).toBe(expected);
  });

  it('keeps updates that arrive before what they build on', async () => {
    const { updates, expected } = simulate(10);
    const later = await call('merge', ...updates.slice(updates.length / 2));
    const earlier = await call('merge', ...updates.slice(0, updates.length / 2));
    expect(textOf(await call('merge', later, earlier))).toBe(expected);
  });

  it.each([
    ['truncated update', '0101'],
    ['unknown content type', '01010000' + '1f'],
    ['length past the end', '0101000004ff01'],
  ])('refuses a malformed update: %s', async (_name, h) => {
    await expect(call('merge', bytes(h), Y.encodeStateAsUpdate(new Y.Doc()))).rejects.toThrow(/error/);
  });
});
