// The real service under pressure and when its storage fails underneath it: connections beyond the
// cap wait their turn, running out of descriptors backs off instead of spinning, large files go out
// from disk piece by piece, and an error inside a socket's callback closes that socket only.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SERVICE_BIN, startService, type RunningService } from '../support/service';
import { openSocket } from '../support/socket';
import { createWorkspace, type Person } from '../support/workspace';

const HAS_SQLITE = spawnSync('sqlite3', ['-version']).status === 0;
const HAS_PRLIMIT = spawnSync('prlimit', ['--version']).status === 0;

/** Open TCP connections to the service that say nothing. */
async function idleConnections(port: number, count: number): Promise<Socket[]> {
  return Promise.all(
    Array.from(
      { length: count },
      () =>
        new Promise<Socket>((resolve, reject) => {
          const s = connect(port, '127.0.0.1', () => resolve(s));
          s.once('error', reject);
        }),
    ),
  );
}

/** Resolves once the service's output contains `text`. */
function logged(service: RunningService, text: string, timeoutMs = 10_000) {
  return new Promise<void>((resolve, reject) => {
    const check = () => {
      if (!service.log().includes(text)) return false;
      clearTimeout(timer);
      service.process.stdout!.off('data', check);
      service.process.stderr!.off('data', check);
      resolve();
      return true;
    };
    const timer = setTimeout(
      () => reject(new Error(`the service never said "${text}":\n${service.log()}`)),
      timeoutMs,
    );
    if (check()) return;
    service.process.stdout!.on('data', check);
    service.process.stderr!.on('data', check);
  });
}

/** CPU time (user + system) the process has used, in seconds. */
function cpuSeconds(pid: number) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]!.split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

/** The most memory the process has held at once, in bytes. */
function peakMemory(pid: number) {
  return Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))![1]) * 1024;
}

/** Sends only a request's header and answers the status line of the service's first answer. */
function firstStatus(port: number, head: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1', () => socket.write(head));
    let got = '';
    socket.on('data', (chunk) => {
      got += chunk.toString('latin1');
      const end = got.indexOf('\r\n');
      if (end < 0) return;
      socket.destroy();
      resolve(got.slice(0, end));
    });
    socket.once('error', reject);
    socket.once('close', () => reject(new Error(`closed before answering: ${JSON.stringify(got)}`)));
  });
}

const health = (service: RunningService) => fetch(`${service.baseUrl}/api/v1/health`).then((r) => r.status);

describe.skipIf(!existsSync(SERVICE_BIN))('service limits', () => {
  it('lets connections beyond --max-connections wait until others close', async () => {
    const service = await startService({ extraArgs: ['--max-connections', '3'] });
    try {
      const idle = await idleConnections(service.port, 3);
      let answered = false;
      const waiting = fetch(`${service.baseUrl}/api/v1/health`).then((r) => {
        answered = true;
        return r.status;
      });
      await new Promise((r) => setTimeout(r, 500));
      expect(answered).toBe(false);
      idle[0]!.destroy();
      expect(await waiting).toBe(200);
      idle.forEach((s) => s.destroy());
    } finally {
      await service.stop();
    }
  });

  it.skipIf(!HAS_PRLIMIT)('backs off while it has no descriptors left, and serves again after', async () => {
    // prlimit lowers the open-file limit of the service (and of nothing else).
    const dataDir = mkdtempSync(join(tmpdir(), 'zelto-fds-'));
    const service = await startService({
      dataDir,
      extraArgs: ['--max-connections', '1000'],
      wrap: ['prlimit', '--nofile=40'],
    });
    try {
      const hogs = await idleConnections(service.port, 60);
      await logged(service, 'cannot accept connections');
      const before = cpuSeconds(service.process.pid!);
      await new Promise((r) => setTimeout(r, 1500));
      // Trying again at once, thousands of times a second, would burn a whole core meanwhile.
      expect(cpuSeconds(service.process.pid!) - before).toBeLessThan(0.5);
      hogs.forEach((s) => s.destroy());
      expect(await health(service)).toBe(200);
    } finally {
      await service.stop();
      rmSync(dataDir, { recursive: true, force: true });
    }
  });

  it('decides on a body from its route and sign-in before reading any of it', async () => {
    const service = await startService();
    try {
      const {
        orgId,
        people: [ann],
      } = await createWorkspace(service.baseUrl, ['ann@example.com']);
      const { id: channelId } = await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
        name: 'uploads',
        type: 'public',
      });
      const messages = `/api/v1/organizations/${orgId}/channels/${channelId}/messages`;
      const { id: messageId } = await ann.call<{ id: string }>('POST', messages.slice(7), {
        body: 'files follow',
      });
      const attachments = `${messages}/${messageId}/attachments`;
      // Each request declares 20 MB of multipart body and sends none of it: only the last may wait for it.
      const cases: [string, string, string | null, string][] = [
        ['an upload without signing in', attachments, null, '401'],
        ['an upload with a revoked token', attachments, 'not-a-token', '401'],
        ['a route that takes no uploads, signed out', messages, null, '413'],
        ['a route that takes no uploads, signed in', messages, ann.token, '413'],
        ['an upload, signed in', attachments, ann.token, '100'],
      ];
      for (const [what, path, token, status] of cases) {
        const head = [
          `POST ${path} HTTP/1.1`,
          'Host: 127.0.0.1',
          'Content-Type: multipart/form-data; boundary=x',
          `Content-Length: ${20 * 1024 * 1024}`,
          'Expect: 100-continue',
          ...(token ? [`Authorization: Bearer ${token}`] : []),
          '',
          '',
        ].join('\r\n');
        expect([what, (await firstStatus(service.port, head)).split(' ')[1]]).toEqual([what, status]);
      }
    } finally {
      await service.stop();
    }
  });

  it('lets one user send a few uploads at once and answers more with 429 until one ends', async () => {
    const service = await startService();
    try {
      const {
        orgId,
        people: [ann, bob],
      } = await createWorkspace(service.baseUrl, ['ann@example.com', 'bob@example.com']);
      const { id: channelId } = await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
        name: 'uploads',
        type: 'public',
      });
      const message = (p: Person) =>
        p.call<{ id: string }>('POST', `/organizations/${orgId}/channels/${channelId}/messages`, {
          body: 'files follow',
        });
      const path = (messageId: string) =>
        `/api/v1/organizations/${orgId}/channels/${channelId}/messages/${messageId}/attachments`;
      const annPath = path((await message(ann)).id);
      const bobPath = path((await message(bob)).id);
      // The service goes ahead (100) with a body it will wait for, or refuses at once.
      const upload = (target: string, token: string) =>
        new Promise<{ status: string; socket: Socket }>((resolve, reject) => {
          const socket = connect(service.port, '127.0.0.1', () =>
            socket.write(
              [
                `POST ${target} HTTP/1.1`,
                'Host: 127.0.0.1',
                'Content-Type: multipart/form-data; boundary=x',
                `Content-Length: ${20 * 1024 * 1024}`,
                'Expect: 100-continue',
                `Authorization: Bearer ${token}`,
                '',
                '',
              ].join('\r\n'),
            ),
          );
          let got = '';
          socket.on('data', (chunk) => {
            got += chunk.toString('latin1');
            const end = got.indexOf('\r\n');
            if (end >= 0) resolve({ status: got.slice(0, end).split(' ')[1]!, socket });
          });
          socket.once('error', reject);
          socket.once('close', () => reject(new Error(`closed before answering: ${JSON.stringify(got)}`)));
        });

      const held = [];
      for (let i = 0; i < 4; i++) held.push(await upload(annPath, ann.token));
      expect(held.map((u) => u.status)).toEqual(['100', '100', '100', '100']);
      const refused = await upload(annPath, ann.token);
      expect(refused.status).toBe('429');
      refused.socket.destroy();
      const other = await upload(bobPath, bob.token);
      expect(other.status).toBe('100');
      other.socket.destroy();

      // One of them gives up: its place is free again once the service has seen it go.
      held.pop()!.socket.destroy();
      let again = await upload(annPath, ann.token);
      for (let tries = 0; again.status === '429' && tries < 50; tries++) {
        again.socket.destroy();
        await new Promise((r) => setTimeout(r, 100));
        again = await upload(annPath, ann.token);
      }
      expect(again.status).toBe('100');
      again.socket.destroy();
      held.forEach((u) => u.socket.destroy());
    } finally {
      await service.stop();
    }
  });

  it('caps the sockets one user has open, realtime and slates together', async () => {
    const service = await startService({ extraArgs: ['--max-sockets-per-user', '2'] });
    try {
      const {
        orgId,
        people: [ann, bob],
      } = await createWorkspace(service.baseUrl, ['ann@example.com', 'bob@example.com']);
      const { id: channelId } = await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
        name: 'slates',
        type: 'public',
      });
      const { id: slateId } = await ann.call<{ id: string }>(
        'POST',
        `/organizations/${orgId}/channels/${channelId}/code-sessions`,
        { title: 'Notes', language: 'plaintext' },
      );
      const base = `${service.baseUrl.replace('http', 'ws')}/api/v1/organizations/${orgId}`;
      const realtime = (p: Person) => openSocket(`${base}/chat/ws?token=${p.token}`);
      const slate = (p: Person) => openSocket(`${base}/code-sessions/${slateId}/ws?token=${p.token}`);

      const first = realtime(ann);
      const second = slate(ann);
      await Promise.all([first.opened, second.opened]);
      // Admitted sockets hear from the service; the third is closed at once with "try again later".
      await first.next((f: { type?: string }) => f.type === 'presence.online');
      expect(await slate(ann).closed).toEqual({ code: 1013, reason: 'too many sockets' });
      expect(await realtime(ann).closed).toEqual({ code: 1013, reason: 'too many sockets' });
      const bobs = realtime(bob);
      await bobs.next((f: { type?: string }) => f.type === 'presence.online');

      await second.close();
      // Its place is free once the service has seen it go; an admitted slate socket is greeted.
      let third = slate(ann);
      for (let tries = 0; tries < 50; tries++) {
        const outcome = await Promise.race([
          third.next(() => true, 10_000).then(() => 'in'),
          third.closed.then(() => 'refused'),
        ]);
        if (outcome === 'in') break;
        await new Promise((r) => setTimeout(r, 100));
        third = slate(ann);
      }
      expect(third.ws.readyState).toBe(third.ws.OPEN);
      await Promise.all([first.close(), third.close(), bobs.close()]);
    } finally {
      await service.stop();
    }
  });

  it('sends a large file from disk without holding it in memory', async () => {
    const updates = mkdtempSync(join(tmpdir(), 'zelto-big-'));
    const size = 32 * 1024 * 1024;
    writeFileSync(join(updates, 'package.tar.gz'), Buffer.alloc(size, 7));
    const service = await startService({ updates });
    try {
      const before = peakMemory(service.process.pid!);
      const res = await fetch(`${service.baseUrl}/updates/package.tar.gz`);
      expect(res.status).toBe(200);
      expect((await res.arrayBuffer()).byteLength).toBe(size);
      expect(peakMemory(service.process.pid!) - before).toBeLessThan(size / 4);
    } finally {
      await service.stop();
      rmSync(updates, { recursive: true, force: true });
    }
  });
});

// Storage failing under a callback (a table gone, as a broken or full database makes it): the
// socket concerned closes with 1011 and the service goes on. The table is renamed away by the
// sqlite3 tool on the live database and brought back afterwards.
describe.skipIf(!existsSync(SERVICE_BIN) || !HAS_SQLITE)('errors inside socket callbacks', () => {
  let service: RunningService;
  let orgId: string, channelId: string, slateId: string;
  let ann: Person;
  const sql = (statement: string) => execFileSync('sqlite3', [join(service.dataDir, 'zelto.db'), statement]);
  const hide = (table: string) => sql(`ALTER TABLE ${table} RENAME TO ${table}_away`);
  const restore = (table: string) => sql(`ALTER TABLE ${table}_away RENAME TO ${table}`);
  const ws = (path: string) =>
    openSocket(
      `${service.baseUrl.replace('http', 'ws')}/api/v1/organizations/${orgId}${path}?token=${ann.token}`,
    );

  beforeAll(async () => {
    service = await startService();
    ({
      orgId,
      people: [ann],
    } = await createWorkspace(service.baseUrl, ['ann@example.com']));
    ({ id: channelId } = await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
      name: 'ops',
      type: 'public',
    }));
    ({ id: slateId } = await ann.call<{ id: string }>(
      'POST',
      `/organizations/${orgId}/channels/${channelId}/code-sessions`,
      { title: 'Runbook', language: 'plaintext' },
    ));
  });
  afterAll(() => service?.stop());

  it.each([
    ['admitting a realtime socket', 'org_members', '/chat/ws', false],
    ['a frame on a realtime socket', 'channel_members', '/chat/ws', true],
    ['opening a slate', 'slate_updates', `/code-sessions/{slate}/ws`, false],
  ])('closes the socket on a failure while %s and stays up', async (_what, table, path, sendFrame) => {
    const target = path.replace('{slate}', slateId);
    let socket = sendFrame ? ws(target) : undefined;
    if (socket) await socket.opened;
    hide(table);
    try {
      if (socket) socket.ws.send(JSON.stringify({ type: 'typing', channel_id: channelId }));
      else socket = ws(target);
      expect((await socket.closed).code).toBe(1011);
      expect(await health(service)).toBe(200);
    } finally {
      restore(table);
    }
    // Nothing half-made is left behind: the same thing works once storage is back.
    const again = ws(target);
    await again.opened;
    await again.close();
  });
});
