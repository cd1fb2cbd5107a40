// Update hosting: --updates DIR is served read-only under /updates/, and nothing outside DIR can
// be reached however the path is spelled.
import { existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SERVICE_BIN, startService, type RunningService } from '../support/service';

/** A GET with the path sent exactly as written (fetch would normalise "..").  */
function rawGet(port: number, path: string) {
  return new Promise<{ status: number; headers: Record<string, unknown>; body: Buffer }>(
    (resolve, reject) => {
      const req = request({ host: '127.0.0.1', port, path, method: 'GET' }, (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('end', () =>
          resolve({ status: res.statusCode ?? 0, headers: res.headers, body: Buffer.concat(chunks) }),
        );
      });
      req.on('error', reject);
      req.end();
    },
  );
}

describe.skipIf(!existsSync(SERVICE_BIN))('update hosting', () => {
  let service: RunningService;
  let root: string;
  const manifest = JSON.stringify({ version: '0.6.0', platforms: {} });
  const pkg = Buffer.from([0x1f, 0x8b, 8, 0, 1, 2, 3, 4]);

  beforeAll(async () => {
    root = mkdtempSync(join(tmpdir(), 'zelto-updates-'));
    const dir = join(root, 'releases');
    mkdirSync(join(dir, 'v0.6.0'), { recursive: true });
    writeFileSync(join(dir, 'latest.json'), manifest);
    writeFileSync(join(dir, 'v0.6.0', 'Zelto Chat.app.tar.gz'), pkg);
    writeFileSync(join(root, 'secret.txt'), 'outside');
    symlinkSync(join(root, 'secret.txt'), join(dir, 'escape.txt'));
    service = await startService({ updates: dir });
  });
  afterAll(async () => {
    await service?.stop();
    rmSync(root, { recursive: true, force: true });
  });

  it('serves the manifest and packages with their length', async () => {
    const m = await rawGet(service.port, '/updates/latest.json');
    expect(m.status).toBe(200);
    expect(m.headers['content-type']).toBe('application/json');
    expect(m.headers['content-length']).toBe(String(Buffer.byteLength(manifest)));
    expect(JSON.parse(m.body.toString())).toEqual(JSON.parse(manifest));

    const p = await rawGet(service.port, '/updates/v0.6.0/Zelto%20Chat.app.tar.gz');
    expect(p.status).toBe(200);
    expect(p.body).toEqual(pkg);
    expect(p.headers['content-length']).toBe(String(pkg.length));
  });

  it.each([
    '/updates/../secret.txt',
    '/updates/%2e%2e/secret.txt',
    '/updates/v0.6.0/..%2f..%2fsecret.txt',
    '/updates/v0.6.0%2f..%2f..%2fsecret.txt',
    '/updates/..%5csecret.txt',
    '/updates/escape.txt',
    '/updates/v0.6.0',
    '/updates/',
    '/updates/missing.json',
  ])('answers 404 for %s', async (path) => {
    const res = await rawGet(service.port, path);
    expect(res.status).toBe(404);
    expect(res.body.toString()).not.toContain('outside');
  });

  it('refuses writes', async () => {
    const res = await fetch(`${service.baseUrl}/updates/latest.json`, { method: 'PUT', body: 'x' });
    expect(res.status).toBeGreaterThanOrEqual(400);
  });
});
