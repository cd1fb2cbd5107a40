// The device's copy of a slate, through the same opening the pane uses (scripted sockets, the
// offline database on fake-indexeddb): what a re-opening starts from, how offline edits come back
// and merge, and when the copy leaves the device.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { parseRealtimeEvent } from '../core/realtimeEvents';
import { chatDb } from '../state/db';
import { whenCacheIdle, wipeCache } from '../state/offlineCache';
import { logout } from '../state/authSlice';
import { realtimeEventReceived } from '../state/realtimeActions';
import { heldSlateIds, readSlateCopy } from '../state/slateCopies';
import { createAppStore } from '../state/store';
import { writeFor } from '../state/writeThrough';
import { COMPACT_AFTER_ROWS } from './slateCopy';
import { openSlate, readyToShow, type SlateOpening } from './slateOpening';
import { readFrame, scriptedSlateSockets, serviceFrames } from './slateTestFrames';

const place = (slateId = 's1', channelId = 'c1') => ({ orgId: 'o1', channelId, slateId });

/** Opens the slate as the pane does; resolves once the document holds the device's copy. */
async function open(slateId = 's1', channelId = 'c1') {
  const sockets = scriptedSlateSockets();
  let close = () => {};
  const opening = await new Promise<SlateOpening>((resolve) => {
    close = openSlate(
      place(slateId, channelId),
      () => 'ws://service/slate',
      'tok',
      { createSocket: sockets.create },
      resolve,
    );
  });
  return { ...opening, sockets, text: opening.doc.getText('content'), close };
}

/**
 * Until every write asked for so far has landed: a slate's reads queue behind its writes, and a fold
 * started by one of those writes is queued before the second read.
 */
async function settled(slateId = 's1') {
  await readSlateCopy(slateId);
  await whenCacheIdle();
  return readSlateCopy(slateId);
}

async function textOfCopy(slateId = 's1') {
  const doc = new Y.Doc();
  for (const update of (await settled(slateId)).updates) Y.applyUpdate(doc, update);
  return doc.getText('content').toString();
}

/** The service's side: answers the client's step 1 and takes its step 2. */
function syncWith(service: Y.Doc, socket: ReturnType<typeof scriptedSlateSockets>['all'][number]) {
  socket.open();
  socket.receive(serviceFrames.step1(service));
  for (const frame of socket.sent.map(readFrame))
    if (frame.kind === 'step2' || frame.kind === 'update') Y.applyUpdate(service, frame.payload);
  const clientStep1 = socket.sent.map(readFrame).find((f) => f.kind === 'step1');
  socket.receive(
    serviceFrames.step2(service, clientStep1?.kind === 'step1' ? clientStep1.payload : undefined),
  );
}

beforeEach(async () => {
  await whenCacheIdle();
  await wipeCache();
});
afterEach(() => whenCacheIdle());

describe('a slate kept on the device', () => {
  it('re-opens from the copy at once, and asks the service only for what the copy lacks', async () => {
    const service = new Y.Doc();
    service.getText('content').insert(0, 'hello from the service');

    const first = await open();
    expect(first.fromCopy).toBe(false);
    expect(readyToShow(first)).toBe(false); // nothing worth drawing until the service answers
    syncWith(service, first.sockets.last());
    expect(readyToShow(first)).toBe(true);
    first.text.insert(0, '> ');
    first.close();
    expect(await textOfCopy()).toBe('> hello from the service');

    const again = await open();
    // Before any socket opened: the text is there to draw.
    expect(again.fromCopy).toBe(true);
    expect(readyToShow(again)).toBe(true);
    expect(again.text.toString()).toBe('> hello from the service');
    const socket = again.sockets.last();
    socket.open();
    const step1 = socket.sent.map(readFrame).find((f) => f.kind === 'step1');
    // The state vector sent covers the service's text: its step 2 holds nothing of it again.
    const answer = Y.encodeStateAsUpdate(service, step1?.kind === 'step1' ? step1.payload : undefined);
    const empty = new Y.Doc();
    Y.applyUpdate(empty, answer);
    expect(empty.getText('content').toString()).toBe('');
    again.close();
  });

  it('keeps edits made while the service is away across a restart, and merges them with the others’ when it returns', async () => {
    const service = new Y.Doc();
    service.getText('content').insert(0, 'plan');
    const first = await open();
    syncWith(service, first.sockets.last());
    first.sockets.last().drop();
    expect(first.provider.status).toBe('offline');
    first.text.insert(first.text.length, ' + offline edit');
    first.close(); // the app quits

    // Meanwhile another member changed the slate.
    service.getText('content').insert(0, 'shared ');

    const restarted = await open();
    expect(restarted.text.toString()).toBe('plan + offline edit');
    syncWith(service, restarted.sockets.last());
    expect(restarted.provider.status).toBe('synced');
    expect(service.getText('content').toString()).toBe('shared plan + offline edit');
    expect(restarted.text.toString()).toBe('shared plan + offline edit');
    // The copy holds the merge too.
    restarted.close();
    expect(await textOfCopy()).toBe('shared plan + offline edit');
  });

  it('folds many updates into few rows without losing any', async () => {
    const opened = await open();
    for (let i = 0; i < COMPACT_AFTER_ROWS + 20; i++) opened.text.insert(opened.text.length, `${i % 10}`);
    const expected = opened.text.toString();
    await settled();
    opened.close();
    const { updates } = await settled();
    expect(updates.length).toBeLessThan(COMPACT_AFTER_ROWS);
    expect(await textOfCopy()).toBe(expected);
  });
});

describe('a slate copy leaving the device', () => {
  it('goes when the service refuses the slate (deleted, or no longer the user’s), and a late edit does not bring it back', async () => {
    const opened = await open();
    opened.text.insert(0, 'secret');
    await settled();
    expect(await heldSlateIds()).toEqual(['s1']);
    opened.sockets.last().open();
    opened.sockets.last().drop(4403);
    opened.text.insert(0, 'late ');
    await settled();
    expect(await heldSlateIds()).toEqual([]);
    opened.close();
  });

  it.each([
    {
      what: 'a slate deleted by someone else',
      gone: ['s1'],
      act: (store: ReturnType<typeof createAppStore>) =>
        store.dispatch(
          realtimeEventReceived({
            orgId: 'o1',
            event: parseRealtimeEvent({
              type: 'code_session.deleted',
              channel_id: 'c1',
              data: { session_id: 's1' },
            })!,
          }),
        ),
    },
    {
      what: 'a channel deleted',
      gone: ['s1', 's2'],
      act: (store: ReturnType<typeof createAppStore>) =>
        store.dispatch(
          realtimeEventReceived({
            orgId: 'o1',
            event: parseRealtimeEvent({ type: 'channel.deleted', channel_id: 'c1', data: {} })!,
          }),
        ),
    },
    {
      what: 'signing out',
      gone: ['s1', 's2', 's3'],
      act: (store: ReturnType<typeof createAppStore>) => store.dispatch(logout()),
    },
  ])('goes after $what', async ({ gone, act }) => {
    for (const [slateId, channelId] of [
      ['s1', 'c1'],
      ['s2', 'c1'],
      ['s3', 'c2'],
    ] as const) {
      const opened = await open(slateId, channelId);
      opened.text.insert(0, `text of ${slateId}`);
      opened.close();
      await settled(slateId);
    }
    const store = createAppStore({ platformSignals: false });
    act(store);
    await settled();
    expect(await heldSlateIds()).toEqual(['s1', 's2', 's3'].filter((id) => !gone.includes(id)));
  });

  it.each([
    {
      what: 'the channel’s slate list no longer holds it (the open one stays)',
      endpoint: 'listCodeSessions',
      args: { orgId: 'o1', channelId: 'c1' },
      payload: [{ id: 's2' }],
      left: ['open', 's2', 's3'],
    },
    {
      what: 'it was deleted here',
      endpoint: 'deleteCodeSession',
      args: { orgId: 'o1', channelId: 'c1', sessionId: 's1' },
      payload: null,
      left: ['open', 's2', 's3'],
    },
    {
      what: 'its channel left the channel list',
      endpoint: 'listMyChannels',
      args: { orgId: 'o1' },
      payload: [{ id: 'c2' }],
      left: ['s3'],
    },
  ])('goes when $what', async ({ endpoint, args, payload, left }) => {
    for (const [slateId, channelId] of [
      ['s1', 'c1'],
      ['s2', 'c1'],
      ['s3', 'c2'],
    ] as const) {
      const opened = await open(slateId, channelId);
      opened.text.insert(0, `text of ${slateId}`);
      opened.close();
      await settled(slateId);
    }
    const stillOpen = await open('open', 'c1');
    stillOpen.text.insert(0, 'being edited');
    await settled('open');
    const write = writeFor(
      {
        type: 'chatApi/executeMutation/fulfilled',
        payload,
        meta: {
          requestStatus: 'fulfilled',
          startedTimeStamp: Date.now(),
          arg: { endpointName: endpoint, originalArgs: args },
        },
      },
      'chatApi',
    );
    await write?.();
    await settled();
    expect((await heldSlateIds()).sort()).toEqual(left);
    stillOpen.close();
  });

  it('leaves nothing behind at sign-out even from a slate still open', async () => {
    const opened = await open();
    opened.text.insert(0, 'typed');
    await settled();
    await wipeCache();
    opened.text.insert(0, 'more ');
    await settled();
    expect(await chatDb().slateUpdates.count()).toBe(0);
    opened.close();
  });
});
