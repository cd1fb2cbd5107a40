// The page side of bench/outbox.mjs: the outbox flushing queued messages against the real service,
// next to the same number of messages sent with direct `sendMessage` calls one after another.
import { chatApi } from '../core/chatApi';
import { newUuid } from '../core/ids';
import { saveTokens } from '../core/sessionTokens';
import { Outbox } from '../messaging/outbox/outbox';
import { whenCacheIdle } from '../state/offlineCache';
import { createAppStore } from '../state/store';

interface Setup {
  orgId: string;
  channelId: string;
  accessToken: string;
  count: number;
}

async function direct(setup: Setup, round: number): Promise<number> {
  const store = createAppStore({ platformSignals: false });
  const started = performance.now();
  for (let i = 0; i < setup.count; i += 1) {
    const result = await store.dispatch(
      chatApi.endpoints.sendMessage.initiate(
        {
          orgId: setup.orgId,
          channelId: setup.channelId,
          body: `direct ${round}.${i}`,
          parent_message_id: null,
          client_msg_id: newUuid(),
        },
        { track: false },
      ),
    );
    if ('error' in result && result.error) throw new Error(`send failed: ${JSON.stringify(result.error)}`);
  }
  const ms = performance.now() - started;
  await whenCacheIdle();
  return ms;
}

async function queued(setup: Setup, round: number): Promise<number> {
  const store = createAppStore({ platformSignals: false });
  const outbox = new Outbox({ onlineTarget: null });
  // Written while the engine is not running yet (as when offline): the flush below sends them all.
  for (let i = 0; i < setup.count; i += 1) {
    await outbox.enqueue({ orgId: setup.orgId, channelId: setup.channelId, body: `queued ${round}.${i}` });
  }
  const started = performance.now();
  outbox.start(store);
  await outbox.idle();
  const ms = performance.now() - started;
  outbox.stop();
  const left = Object.keys(store.getState().outbox.byId).length;
  if (left > 0) throw new Error(`${left} messages were not sent`);
  await whenCacheIdle();
  return ms;
}

async function run(setup: Setup, rounds: number) {
  saveTokens(setup.accessToken);
  const results: { direct: number; queued: number }[] = [];
  for (let round = 0; round < rounds; round += 1) {
    // Alternate which goes first, so that neither always meets a warmer service.
    if (round % 2 === 0)
      results.push({ direct: await direct(setup, round), queued: await queued(setup, round) });
    else {
      const q = await queued(setup, round);
      results.push({ direct: await direct(setup, round), queued: q });
    }
  }
  return results;
}

(window as unknown as { zeltoBench: unknown }).zeltoBench = { run };
