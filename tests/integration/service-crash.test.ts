// The service killed outright (SIGKILL) again and again while messages are being sent, on loopback:
// after every restart each message it acknowledged is there exactly once, the sends that were cut
// off can be repeated without duplicates, and the database passes SQLite's integrity check.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { SERVICE_BIN, startService, type RunningService } from '../support/service';
import { createWorkspace, restClient } from '../support/workspace';

const ROUNDS = 20;
const SENDERS = 4;
const HAS_SQLITE = spawnSync('sqlite3', ['-version']).status === 0;

interface Msg {
  id: string;
  client_msg_id: string | null;
  created_at: string;
}

describe.skipIf(!existsSync(SERVICE_BIN) || !HAS_SQLITE)('crash safety', () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'zelto-crash-'));
  let service: RunningService | undefined;
  afterAll(async () => {
    await service?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  it(`keeps every acknowledged message exactly once across ${ROUNDS} SIGKILLs under load`, async () => {
    service = await startService({ dataDir });
    const {
      orgId,
      people: [ann],
    } = await createWorkspace(service.baseUrl, ['ann@example.com']);
    const { id: channelId } = await ann!.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
      name: 'load',
      type: 'public',
    });
    const path = `/organizations/${orgId}/channels/${channelId}/messages`;
    const acknowledged = new Map<string, string>(); // client_msg_id -> message id
    const cutOff = new Set<string>(); // sent, but no answer came back
    let next = 0;

    const send = async (baseUrl: string, clientMsgId: string) => {
      const res = await fetch(`${baseUrl}/api/v1${path}`, {
        method: 'POST',
        headers: { authorization: `Bearer ${ann!.token}`, 'content-type': 'application/json' },
        body: JSON.stringify({ body: `message ${clientMsgId}`, client_msg_id: clientMsgId }),
      });
      if (res.status !== 200 && res.status !== 201) throw new Error(`send answered ${res.status}`);
      acknowledged.set(clientMsgId, ((await res.json()) as Msg).id);
      cutOff.delete(clientMsgId);
    };
    const listAll = async (baseUrl: string) => {
      const call = restClient(baseUrl, ann!.token);
      const all: Msg[] = [];
      for (let cursor = ''; ;) {
        const page = await call<Msg[]>('GET', `${path}?limit=100${cursor}`);
        all.push(...page);
        if (page.length < 100) return all;
        const last = page.at(-1)!;
        cursor = `&before=${encodeURIComponent(last.created_at)}&before_id=${last.id}`;
      }
    };

    for (let round = 0; round < ROUNDS; round++) {
      const running = service;
      // Sends cut off by the last kill are repeated first, as the outbox does.
      for (const id of [...cutOff]) await send(running.baseUrl, id);

      const target = acknowledged.size + 8 + (round % 5) * 3;
      let stop = false;
      let reached!: () => void;
      const enough = new Promise<void>((r) => (reached = r));
      const senders = Array.from({ length: SENDERS }, async () => {
        while (!stop) {
          const id = `m-${next++}`;
          cutOff.add(id);
          try {
            await send(running.baseUrl, id);
          } catch {
            return; // the service is gone: this one stays cut off
          }
          if (acknowledged.size >= target) reached();
        }
      });
      await enough;
      const exited = new Promise((r) => running.process.once('exit', r));
      running.process.kill('SIGKILL');
      stop = true;
      await Promise.all([exited, ...senders]);

      service = await startService({ dataDir });
      const counts = new Map<string, number>();
      for (const m of await listAll(service.baseUrl)) {
        if (m.client_msg_id) counts.set(m.client_msg_id, (counts.get(m.client_msg_id) ?? 0) + 1);
      }
      for (const [clientMsgId, id] of acknowledged) {
        expect(counts.get(clientMsgId), `round ${round}: ${clientMsgId} (${id})`).toBe(1);
      }
      for (const [clientMsgId, n] of counts) expect(n, `round ${round}: ${clientMsgId}`).toBe(1);
      const check = execFileSync('sqlite3', [join(dataDir, 'zelto.db'), 'PRAGMA integrity_check'], {
        encoding: 'utf8',
      });
      expect(check.trim(), `round ${round}`).toBe('ok');
    }
    expect(acknowledged.size).toBeGreaterThan(ROUNDS * 8);
  }, 180_000);
});
