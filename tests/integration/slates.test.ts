// The slate stream of the real service with real `yjs` + `y-protocols` clients: convergence,
// late joiners, offline edits, restart, awareness, refusals and the activity events.
import { existsSync, rmSync } from 'node:fs';
import * as decoding from 'lib0/decoding';
import * as encoding from 'lib0/encoding';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import * as awarenessProtocol from 'y-protocols/awareness';
import * as syncProtocol from 'y-protocols/sync';
import * as Y from 'yjs';
import {
  CLOSE_SLATE_FULL,
  SlateSyncProvider,
  type SlateProblem,
  type SlateSocket,
} from '../../slates/syncProvider';
import { SERVICE_BIN, signInWithMailbox, startService, type RunningService } from '../support/service';
import { openSocket } from '../support/socket';
import { createWorkspace, type Person } from '../support/workspace';

/** A slate client as the interface runs it: sync step 1 on open, updates and awareness both ways. */
class SlateClient {
  ws!: WebSocket;
  synced!: Promise<void>;
  closed!: Promise<number>;
  readonly awareness: awarenessProtocol.Awareness;

  constructor(
    private url: string,
    readonly doc = new Y.Doc(),
  ) {
    this.awareness = new awarenessProtocol.Awareness(doc);
    doc.on('update', (update: Uint8Array, origin: unknown) => {
      if (origin === this) return;
      const e = encoding.createEncoder();
      encoding.writeVarUint(e, 0);
      syncProtocol.writeUpdate(e, update);
      this.send(encoding.toUint8Array(e));
    });
    this.awareness.on('update', ({ added, updated, removed }: Record<string, number[]>, origin: unknown) => {
      if (origin === this) return;
      this.sendAwareness([...added, ...updated, ...removed]);
    });
    this.connect();
  }

  get text() {
    return this.doc.getText('content').toString();
  }

  connect() {
    this.ws = new WebSocket(this.url);
    this.ws.binaryType = 'arraybuffer';
    let markSynced!: () => void;
    this.synced = new Promise((r) => (markSynced = r));
    this.closed = new Promise((r) => this.ws.once('close', (code) => r(code)));
    this.ws.on('open', () => {
      const e = encoding.createEncoder();
      encoding.writeVarUint(e, 0);
      syncProtocol.writeSyncStep1(e, this.doc);
      this.send(encoding.toUint8Array(e));
      if (this.awareness.getLocalState() !== null) this.sendAwareness([this.doc.clientID]);
    });
    this.ws.on('message', (data: ArrayBuffer) => {
      const d = decoding.createDecoder(new Uint8Array(data));
      const type = decoding.readVarUint(d);
      if (type === 0) {
        const e = encoding.createEncoder();
        encoding.writeVarUint(e, 0);
        const step = syncProtocol.readSyncMessage(d, e, this.doc, this);
        if (encoding.length(e) > 1) this.send(encoding.toUint8Array(e));
        if (step === syncProtocol.messageYjsSyncStep2) markSynced();
      } else if (type === 1) {
        awarenessProtocol.applyAwarenessUpdate(this.awareness, decoding.readVarUint8Array(d), this);
      }
    });
  }

  send(bytes: Uint8Array) {
    if (this.ws.readyState === WebSocket.OPEN) this.ws.send(bytes);
  }

  sendAwareness(clients: number[]) {
    const e = encoding.createEncoder();
    encoding.writeVarUint(e, 1);
    encoding.writeVarUint8Array(e, awarenessProtocol.encodeAwarenessUpdate(this.awareness, clients));
    this.send(encoding.toUint8Array(e));
  }

  async disconnect() {
    this.ws.close();
    await this.closed;
  }
}

/** Resolves once `cond` holds, checked on every document or awareness change of the clients. */
function until(clients: SlateClient[], cond: () => boolean, timeoutMs = 5000) {
  return new Promise<void>((resolve, reject) => {
    const stop = () => {
      clearTimeout(timer);
      for (const c of clients) {
        c.doc.off('update', check);
        c.awareness.off('change', check);
      }
    };
    const check = () => {
      if (!cond()) return;
      stop();
      resolve();
    };
    const timer = setTimeout(() => {
      stop();
      reject(
        new Error(`condition not reached; texts: ${clients.map((c) => JSON.stringify(c.text)).join(' / ')}`),
      );
    }, timeoutMs);
    for (const c of clients) {
      c.doc.on('update', check);
      c.awareness.on('change', check);
    }
    check();
  });
}

describe.skipIf(!existsSync(SERVICE_BIN))('slate stream', () => {
  let service: RunningService;
  let orgId: string, channelId: string, sessionId: string;
  let ann: Person, bob: Person, cat: Person;
  const clients: SlateClient[] = [];

  const slateUrl = (token: string, session = sessionId) =>
    `${service.baseUrl.replace('http', 'ws')}/api/v1/organizations/${orgId}/code-sessions/${session}/ws?token=${token}`;
  const open = async (p: Person, doc?: Y.Doc, session = sessionId) => {
    const c = new SlateClient(slateUrl(p.token, session), doc);
    clients.push(c);
    await c.synced;
    return c;
  };
  const slate = () =>
    ann.call<{ active_connection_count: number; last_active_at: string }>(
      'GET',
      `/organizations/${orgId}/channels/${channelId}/code-sessions/${sessionId}`,
    );

  beforeAll(async () => {
    service = await startService();
    ({
      orgId,
      people: [ann, bob, cat],
    } = await createWorkspace(service.baseUrl, ['ann@example.com', 'bob@example.com', 'cat@example.com']));
    ({ id: channelId } = await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
      name: 'design',
      type: 'private',
      member_ids: [bob.id],
    }));
    ({ id: sessionId } = await ann.call<{ id: string }>(
      'POST',
      `/organizations/${orgId}/channels/${channelId}/code-sessions`,
      { title: 'Plan', language: 'plaintext' },
    ));
  });
  afterAll(async () => {
    await Promise.all(clients.map((c) => c.ws.readyState === WebSocket.OPEN && c.disconnect()));
    await service?.stop();
    if (service) rmSync(service.dataDir, { recursive: true, force: true });
  });

  it('refuses a bad token with 4401 and someone outside the channel with 4403', async () => {
    const codes = await Promise.all(
      [
        slateUrl('nope'),
        slateUrl(cat.token),
        slateUrl(ann.token, '00000000-0000-7000-8000-000000000000'),
      ].map((url) => openSocket(url).closed),
    );
    expect(codes.map((c) => c.code)).toEqual([4401, 4403, 4403]);
  });

  it('makes concurrent edits converge and counts the open sockets', async () => {
    const a = await open(ann);
    const b = await open(bob);
    expect((await slate()).active_connection_count).toBe(2);
    const before = (await slate()).last_active_at;
    for (let i = 0; i < 30; i++) {
      const [doc, word] = i % 2 ? [a.doc, `a${i} `] : [b.doc, `b${i} `];
      const text = doc.getText('content');
      text.insert(Math.floor((text.length * ((i * 7) % 10)) / 10), word);
      if (i % 5 === 4) text.delete(0, 1);
    }
    await until([a, b], () => a.text === b.text);
    expect(a.text.length).toBeGreaterThan(50);
    expect((await slate()).last_active_at > before).toBe(true);

    await a.disconnect();
    await b.disconnect();
    // The service notices the closes on its own schedule: ask until it has.
    for (let i = 0; i < 50 && (await slate()).active_connection_count !== 0; i++) {
      await new Promise((r) => setTimeout(r, 20));
    }
    expect((await slate()).active_connection_count).toBe(0);
  });

  it('gives a late joiner the text and brings offline edits back after a reconnect', async () => {
    const a = await open(ann);
    const expected = a.text;
    expect(expected).not.toBe('');
    const b = await open(bob);
    expect(b.text).toBe(expected);

    await b.disconnect();
    b.doc.getText('content').insert(0, 'OFFLINE ');
    a.doc.getText('content').insert(a.text.length, ' ONLINE');
    b.connect();
    await b.synced;
    await until(
      [a, b],
      () => a.text.startsWith('OFFLINE ') && a.text.endsWith(' ONLINE') && a.text === b.text,
    );
    await a.disconnect();
    await b.disconnect();
  });

  it('removes a departed client from the others’ awareness', async () => {
    const a = await open(ann);
    const b = await open(bob);
    a.awareness.setLocalStateField('cursor', { anchor: 1, head: 2 });
    await until([b], () => b.awareness.getStates().get(a.doc.clientID)?.cursor !== undefined);
    // A newcomer is told who is there.
    const c = await open(bob);
    await until([c], () => c.awareness.getStates().has(a.doc.clientID));

    a.ws.terminate(); // no goodbye from the client: the service must announce it
    await until(
      [b, c],
      () => !b.awareness.getStates().has(a.doc.clientID) && !c.awareness.getStates().has(a.doc.clientID),
    );
    await b.disconnect();
    await c.disconnect();
  });

  it('tells the channel who is editing and who made changes, at most once a second while typing', async () => {
    const feed = openSocket(
      `${service.baseUrl.replace('http', 'ws')}/api/v1/organizations/${orgId}/chat/ws?token=${bob.token}`,
    );
    await feed.opened;
    const a = await open(ann);
    for (let i = 0; i < 10; i++) a.doc.getText('content').insert(0, 'x');
    type E = { type: string; channel_id: string; data: Record<string, string> };
    const editing = await feed.next<E>((e) => e.type === 'code_session.editing');
    expect(editing).toEqual({
      type: 'code_session.editing',
      channel_id: channelId,
      data: { user_id: ann.id, session_id: sessionId, title: 'Plan' },
    });
    await a.disconnect();
    const changed = await feed.next<E>((e) => e.type === 'code_session.changed');
    expect(changed.data).toEqual(editing.data);
    expect(feed.frames.filter((f) => (f as E).type === 'code_session.editing')).toHaveLength(1);
    await feed.close();
  });

  it('shows a client that comes back to the others again once it moves', async () => {
    const a = await open(ann);
    const b = await open(bob);
    a.awareness.setLocalStateField('cursor', { anchor: 1, head: 1 });
    await until([b], () => b.awareness.getStates().get(a.doc.clientID)?.cursor?.head === 1);
    a.ws.terminate();
    await until([b], () => !b.awareness.getStates().has(a.doc.clientID));

    // The same client reconnects and moves its cursor: its next state must count for the others.
    a.connect();
    await a.synced;
    a.awareness.setLocalStateField('cursor', { anchor: 2, head: 2 });
    await until([b], () => b.awareness.getStates().get(a.doc.clientID)?.cursor?.head === 2);
    await a.disconnect();
    await b.disconnect();
  });

  it('refuses what would cost the service dearly and keeps the document as it was', async () => {
    const a = await open(ann);
    const before = Y.encodeStateVector(a.doc);
    // One message of more than 1 MiB closes the socket ("message too big"). The service answers as soon
    // as it has read the frame's header; when the connection goes while the rest of the frame is still
    // on its way, the client sees it end without the close frame (1006).
    a.send(new Uint8Array(1024 * 1024 + 64));
    expect([1009, 1006]).toContain(await a.closed);

    // An update of more structs than the service takes at once is dropped whole.
    const b = await open(ann);
    const hostile = encoding.createEncoder();
    encoding.writeVarUint(hostile, 1);
    encoding.writeVarUint(hostile, 60_000);
    encoding.writeVarUint(hostile, 424242); // client
    encoding.writeVarUint(hostile, 0); // clock
    for (let i = 0; i < 60_000; i++) {
      encoding.writeUint8(hostile, 0); // garbage-collected struct of length 1
      encoding.writeVarUint(hostile, 1);
    }
    encoding.writeVarUint(hostile, 0); // no deletions
    const message = encoding.createEncoder();
    encoding.writeVarUint(message, 0);
    syncProtocol.writeUpdate(message, encoding.toUint8Array(hostile));
    b.send(encoding.toUint8Array(message));
    await b.disconnect(); // the service has read everything b sent once the close is answered

    const fresh = await open(bob);
    expect(Y.decodeStateVector(Y.encodeStateVector(fresh.doc)).has(424242)).toBe(false);
    expect(Y.encodeStateVector(fresh.doc)).toEqual(before);
    await fresh.disconnect();
  });

  it('lets members of a channel that is not archived write, and others read along', async () => {
    const general = await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
      name: 'open-plan',
      type: 'public',
    });
    const { id: openSlate } = await ann.call<{ id: string }>(
      'POST',
      `/organizations/${orgId}/channels/${general.id}/code-sessions`,
      { title: 'Open', language: 'plaintext' },
    );
    await cat.call('DELETE', `/organizations/${orgId}/channels/${general.id}/members/${cat.id}`);
    const openAs = async (p: Person) => {
      const c = new SlateClient(slateUrl(p.token, openSlate));
      clients.push(c);
      await c.synced;
      return c;
    };
    const serverText = async () => {
      const reader = await openAs(bob);
      const text = reader.text;
      await reader.disconnect();
      return text;
    };

    // Cat left the public channel: still reads it, but cannot change it.
    const guest = await openAs(cat);
    guest.doc.getText('content').insert(0, 'graffiti');
    await guest.disconnect();
    expect(await serverText()).toBe('');

    const writer = await openAs(ann);
    writer.doc.getText('content').insert(0, 'minutes');
    await writer.disconnect();
    expect(await serverText()).toBe('minutes');

    // An archived channel is read-only for everyone.
    await ann.call('POST', `/organizations/${orgId}/channels/${general.id}/archive`);
    const late = await openAs(ann);
    late.doc.getText('content').insert(0, 'late ');
    await late.disconnect();
    expect(await serverText()).toBe('minutes');
  });

  it('closes sockets whose access ended: signed out, left a private channel, channel deleted', async () => {
    // Signing out ends the sockets of that session only.
    const { access_token: second } = await signInWithMailbox(service.baseUrl, 'bob@example.com');
    const elsewhere = await open(bob);
    const signedOut = new SlateClient(slateUrl(second));
    clients.push(signedOut);
    await signedOut.synced;
    await fetch(`${service.baseUrl}/api/v1/auth/logout`, {
      method: 'POST',
      headers: { authorization: `Bearer ${second}` },
    });
    expect(await signedOut.closed).toBe(4401);
    expect(elsewhere.ws.readyState).toBe(WebSocket.OPEN);
    await elsewhere.disconnect();

    // Leaving the private channel ends the way in.
    await ann.call('POST', `/organizations/${orgId}/channels/${channelId}/members`, {
      user_id: cat.id,
      role: 'member',
    });
    const leaver = await open(cat);
    await cat.call('DELETE', `/organizations/${orgId}/channels/${channelId}/members/${cat.id}`);
    expect(await leaver.closed).toBe(4403);

    // Deleting a channel ends the sockets of its slates.
    const doomed = await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
      name: 'doomed',
      type: 'private',
      member_ids: [],
    });
    const { id: doomedSlate } = await ann.call<{ id: string }>(
      'POST',
      `/organizations/${orgId}/channels/${doomed.id}/code-sessions`,
      { title: 'Doomed', language: 'plaintext' },
    );
    const inside = new SlateClient(slateUrl(ann.token, doomedSlate));
    clients.push(inside);
    await inside.synced;
    await ann.call('DELETE', `/organizations/${orgId}/channels/${doomed.id}`);
    expect(await inside.closed).toBe(4403);
  });

  const newSlate = async (title: string) =>
    (
      await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels/${channelId}/code-sessions`, {
        title,
        language: 'plaintext',
      })
    ).id;

  /** The interface's own provider over node's `ws`, with the sockets it opened. */
  const provider = (p: Person, session: string) => {
    const doc = new Y.Doc();
    const opened: WebSocket[] = [];
    const sync = new SlateSyncProvider(() => slateUrl(p.token, session), p.token, doc, {
      createSocket: (url) => {
        const ws = new WebSocket(url);
        opened.push(ws);
        return ws as unknown as SlateSocket;
      },
    });
    const problem = (wanted: SlateProblem | null) =>
      new Promise<void>((resolve) => {
        const stop = sync.onStatus(() => {
          if (sync.problem !== wanted) return;
          queueMicrotask(() => stop());
          resolve();
        });
      });
    const synced = () =>
      new Promise<void>((resolve) => {
        const stop = sync.onStatus((status) => {
          if (status !== 'synced') return;
          queueMicrotask(() => stop());
          resolve();
        });
      });
    sync.connect();
    return { provider: sync, doc, text: doc.getText('content'), opened, problem, synced };
  };

  it('takes a reconnecting client’s edits however many deletions the slate’s history holds', async () => {
    const session = await newSlate('Long history');
    const a = await open(ann, undefined, session);
    // More separate deletions than one update may bring at once, each part of them well within it:
    // every other character of one insert, in three updates made of the delete set alone.
    const ranges = 52_000;
    a.doc.getText('content').insert(0, 'ab'.repeat(ranges));
    for (const [from, to] of [
      [0, 18_000],
      [18_000, 36_000],
      [36_000, ranges],
    ] as const) {
      const e = encoding.createEncoder();
      encoding.writeVarUint(e, 0); // no structs
      encoding.writeVarUint(e, 1); // deletions of one client
      encoding.writeVarUint(e, a.doc.clientID);
      encoding.writeVarUint(e, to - from);
      for (let k = from; k < to; k++) {
        encoding.writeVarUint(e, 2 * k);
        encoding.writeVarUint(e, 1);
      }
      Y.applyUpdate(a.doc, encoding.toUint8Array(e));
    }
    const b = await open(bob, undefined, session);
    await until([a, b], () => b.text === 'b'.repeat(ranges), 20_000);

    // Back from offline, its handshake carries the whole history of deletions and the one insert.
    await b.disconnect();
    b.doc.getText('content').insert(0, 'OFFLINE ');
    b.connect();
    await b.synced;
    await until([a, b], () => a.text.startsWith('OFFLINE '), 20_000);
    await a.disconnect();
    await b.disconnect();
  }, 60_000);

  it('never sends a change too large for one message, and shares again once it is taken back', async () => {
    const session = await newSlate('Too large');
    const writer = provider(ann, session);
    await writer.synced();
    const stopped = writer.problem('too-large');
    writer.text.insert(0, 'x'.repeat(1024 * 1024 + 1));
    await stopped;
    expect(writer.opened).toHaveLength(1);

    const back = writer.problem(null);
    writer.text.delete(0, writer.text.length);
    writer.text.insert(0, 'small');
    await back;
    const reader = await open(bob, undefined, session);
    await until([reader], () => reader.text === 'small');
    writer.provider.destroy();
    await reader.disconnect();
  }, 60_000);

  it('stops a slate growing past its size limit, tells the writer, and still opens it whole', async () => {
    const session = await newSlate('Full');
    const writer = provider(ann, session);
    await writer.synced();
    const reader = await open(bob, undefined, session);
    // The service keeps 16 MiB: sixteen changes of a million characters fit, a seventeenth does not.
    const chunk = 1_000_000;
    for (let i = 0; i < 16; i++) {
      writer.text.insert(writer.text.length, String.fromCharCode(97 + i).repeat(chunk));
      await until([reader], () => reader.text.length === (i + 1) * chunk, 30_000);
    }
    const full = writer.problem('full');
    const closed = new Promise<{ code: number; reason: string }>((resolve) =>
      writer.opened[0]!.once('close', (code, reason) => resolve({ code, reason: reason.toString() })),
    );
    writer.text.insert(writer.text.length, 'z'.repeat(chunk));
    expect(await closed).toEqual({ code: CLOSE_SLATE_FULL, reason: 'slate full' });
    await full;
    expect(writer.provider.status).toBe('offline');

    // A newcomer receives the whole stored slate in one piece, without the refused change.
    const newcomer = await open(bob, undefined, session);
    expect(newcomer.text.length).toBe(16 * chunk);
    expect(newcomer.text.endsWith('p')).toBe(true);
    writer.provider.destroy();
    await reader.disconnect();
    await newcomer.disconnect();
  }, 120_000);

  it('keeps the document across a restart', async () => {
    const a = await open(ann);
    const expected = a.text;
    await a.disconnect();
    await service.stop({ keepData: true });
    service = await startService({ dataDir: service.dataDir });
    const b = await open(bob);
    expect(b.text).toBe(expected);
    await b.disconnect();
  });
});
