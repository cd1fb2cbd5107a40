// The page side of bench/datalayer.mjs: runs the offline database and the response cache in a real
// browser against real IndexedDB, next to the same work done with plain IndexedDB calls.
import { chatApi } from '../core/chatApi';
import type { Channel, Message, MessagePage } from '../core/records';
import {
  putMessages,
  readChannelMessages,
  replaceOrgChannels,
  whenCacheIdle,
  wipeCache,
} from '../state/offlineCache';
import { createAppStore } from '../state/store';

const ORG = 'org-bench';

function message(channelId: string, n: number): Message {
  return {
    id: `${channelId}-m${String(n).padStart(6, '0')}`,
    channel_id: channelId,
    author_id: 'u1',
    author_name: 'Ada Lovelace',
    body: `Message number ${n} with a little **Markdown** and a mention @{00000000-0000-4000-8000-000000000001}.`,
    created_at: new Date(Date.UTC(2026, 0, 1) + n * 1000).toISOString(),
    parent_message_id: null,
    reply_count: 0,
    is_pinned: false,
    reactions: [{ emoji: '👍', count: 1, reacted_by_me: false, user_ids: ['u2'] }],
    attachments: [],
  };
}

function channel(n: number): Channel {
  return {
    id: `ch-${n}`,
    organization_id: ORG,
    name: `channel-${n}`,
    type: 'public',
    topic: 'Benchmarks',
    is_archived: false,
    is_starred: false,
    is_muted: false,
    unread_count: n % 7,
    has_unread_mention: false,
    member_count: 12,
    last_message_at: new Date(Date.UTC(2026, 0, 1) + n * 60_000).toISOString(),
    created_at: '2025-06-01T00:00:00.000Z',
  };
}

const range = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i);

// ---- plain IndexedDB, the baseline ----

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error);
  });
}

async function openRaw(): Promise<IDBDatabase> {
  await request(indexedDB.deleteDatabase('raw-bench'));
  const open = indexedDB.open('raw-bench', 1);
  open.onupgradeneeded = () => {
    const db = open.result;
    const messages = db.createObjectStore('messages', { keyPath: 'id' });
    messages.createIndex('channel_id', 'channel_id');
    messages.createIndex('parent_message_id', 'parent_message_id');
    messages.createIndex('channel_created', ['channel_id', 'created_at']);
    const channels = db.createObjectStore('channels', { keyPath: 'id' });
    channels.createIndex('organization_id', 'organization_id');
    channels.createIndex('last_message_at', 'last_message_at');
  };
  return request(open);
}

async function rawPut(db: IDBDatabase, store: string, rows: object[]): Promise<void> {
  const tx = db.transaction(store, 'readwrite');
  const os = tx.objectStore(store);
  for (const row of rows) os.put(row);
  await done(tx);
}

/** The newest `count` rows of a channel through the compound index. */
async function rawNewest(db: IDBDatabase, channelId: string, count: number): Promise<unknown[]> {
  const tx = db.transaction('messages', 'readonly');
  const index = tx.objectStore('messages').index('channel_created');
  const rows: unknown[] = [];
  await new Promise<void>((resolve, reject) => {
    const cursor = index.openCursor(IDBKeyRange.bound([channelId, ''], [channelId, '\uffff']), 'prev');
    cursor.onerror = () => reject(cursor.error);
    cursor.onsuccess = () => {
      const c = cursor.result;
      if (!c || rows.length >= count) return resolve();
      rows.push(c.value);
      c.continue();
    };
  });
  return rows;
}

// ---- measuring ----

/** Median time of one run of `op`, with `prepare` run untimed before each. */
async function measure(
  iterations: number,
  op: (i: number) => Promise<unknown>,
  prepare?: (i: number) => Promise<unknown>,
) {
  const times: number[] = [];
  for (let i = 0; i < iterations + 3; i++) {
    if (prepare) await prepare(i);
    const start = performance.now();
    await op(i);
    const t = performance.now() - start;
    if (i >= 3) times.push(t); // the first runs warm up the engine
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)]!;
}

export interface BenchResult {
  name: string;
  layerMs: number;
  rawMs: number;
}

async function run(iterations: number): Promise<BenchResult[]> {
  const results: BenchResult[] = [];
  const raw = await openRaw();
  await wipeCache();
  const stamp = (m: Message) => ({ ...m, org_id: ORG, cached_at: Date.now() });

  // 1. putMessages of a 50-message page, with the pruning it starts (a channel cycling 300 → 450 → 300).
  {
    await putMessages(
      ORG,
      range(1, 300).map((n) => message('put', n)),
    );
    await whenCacheIdle();
    const page = (i: number) => range(301 + i * 50, 50).map((n) => message('put', n));
    const layerMs = await measure(iterations, async (i) => {
      await putMessages(ORG, page(i));
      await whenCacheIdle();
    });
    const rawMs = await measure(iterations, (i) => rawPut(raw, 'messages', page(i).map(stamp)));
    results.push({ name: 'putMessages, 50-message page with pruning', layerMs, rawMs });
  }

  // 2. readChannelMessages: the newest 50 of a 400-row channel.
  {
    const rows = range(1, 400).map((n) => message('read', n));
    await putMessages(ORG, rows);
    await whenCacheIdle();
    await rawPut(raw, 'messages', rows.map(stamp));
    const layerMs = await measure(iterations, () => readChannelMessages('read', 50));
    const rawMs = await measure(iterations, () => rawNewest(raw, 'read', 50));
    results.push({ name: 'readChannelMessages, 50 of a 400-row channel', layerMs, rawMs });
  }

  // 3. replaceOrgChannels with 500 channels (the list refreshed in place).
  {
    const list = range(1, 500).map(channel);
    await replaceOrgChannels(ORG, list);
    await rawPut(raw, 'channels', list);
    const layerMs = await measure(iterations, () => replaceOrgChannels(ORG, list));
    const rawMs = await measure(iterations, async () => {
      const tx = raw.transaction('channels', 'readwrite');
      const os = tx.objectStore('channels');
      await request(os.index('organization_id').getAll(ORG));
      const now = Date.now();
      for (const c of list) os.put({ ...c, cached_at: now, has_reached_start: false });
      await done(tx);
    });
    results.push({ name: 'replaceOrgChannels, 500 channels', layerMs, rawMs });
  }

  // 4. Merging an older 50-message page into a 300-message listMessages entry of the response cache.
  {
    const store = createAppStore({ platformSignals: false });
    const entry: MessagePage = {
      items: range(51, 300)
        .map((n) => message('merge', n))
        .reverse(),
      hasReachedStart: false,
    };
    const older: MessagePage = {
      items: range(1, 50)
        .map((n) => message('merge', n))
        .reverse(),
      hasReachedStart: false,
    };
    const args = { orgId: ORG, channelId: 'merge' };
    const cursor = { ...args, before: entry.items[entry.items.length - 1]!.created_at };
    const layerMs = await measure(
      iterations,
      () => store.dispatch(chatApi.util.upsertQueryData('listMessages', cursor, older)),
      async () => {
        store.dispatch(chatApi.util.removeQueryData('listMessages', args));
        await store.dispatch(chatApi.util.upsertQueryData('listMessages', args, entry));
      },
    );
    const rawMs = await measure(iterations, () => rawPut(raw, 'messages', older.items.map(stamp)));
    results.push({ name: 'merge of a 50-message page into a 300-message entry', layerMs, rawMs });
  }

  raw.close();
  await wipeCache();
  return results;
}

(window as unknown as { zeltoBench: unknown }).zeltoBench = { run };
