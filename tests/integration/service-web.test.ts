// The service as a web server: the built interface with history fallback, path safety, CORS and
// the demo seed.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startService, type RunningService } from '../support/service';
import { signIn } from '../support/workspace';

let svc: RunningService;
let root: string;

beforeAll(async () => {
  const dir = mkdtempSync(join(tmpdir(), 'zelto-web-'));
  root = join(dir, 'dist');
  mkdirSync(join(root, 'assets'), { recursive: true });
  writeFileSync(join(root, 'index.html'), '<!doctype html><title>app</title>');
  writeFileSync(join(root, 'assets', 'app-1234.js'), 'console.log(1)');
  writeFileSync(join(dir, 'secret.txt'), 'outside the web root');
  svc = await startService({ dev: true, seed: 'demo', web: root });
});
afterAll(async () => {
  await svc?.stop();
  rmSync(join(root, '..'), { recursive: true, force: true });
});

describe('serving the interface', () => {
  it.each([
    ['/', 'text/html', 'app'],
    ['/chat/some-channel', 'text/html', 'app'],
    ['/invite/abc?x=1', 'text/html', 'app'],
    ['/assets/app-1234.js', 'text/javascript', 'console.log'],
  ])('answers %s', async (path, type, text) => {
    const res = await fetch(`${svc.baseUrl}${path}`);
    expect(res.status).toBe(200);
    expect(res.headers.get('content-type')).toContain(type);
    expect(await res.text()).toContain(text);
  });

  it.each(['/../secret.txt', '/%2e%2e/secret.txt', '/assets/%2e%2e%2f..%2fsecret.txt', '/..%5csecret.txt'])(
    'never leaves the web root for %s',
    async (path) => {
      const res = await fetch(`${svc.baseUrl}${path}`);
      expect(await res.text()).not.toContain('outside the web root');
    },
  );

  it('keeps unknown /api paths as JSON 404s', async () => {
    const res = await fetch(`${svc.baseUrl}/api/v1/nothing-here`);
    expect(res.status).toBe(404);
    expect((await res.json()).detail).toBeTruthy();
  });
});

describe('CORS', () => {
  it('grants the desktop origin with credentials and nobody else', async () => {
    const pre = await fetch(`${svc.baseUrl}/api/v1/users/me`, {
      method: 'OPTIONS',
      headers: { origin: 'zelto://app', 'access-control-request-method': 'GET' },
    });
    expect(pre.status).toBe(204);
    expect(pre.headers.get('access-control-allow-origin')).toBe('zelto://app');
    expect(pre.headers.get('access-control-allow-credentials')).toBe('true');

    const other = await fetch(`${svc.baseUrl}/api/v1/push/vapid-public-key`, {
      headers: { origin: 'https://evil.example' },
    });
    expect(other.status).toBe(200);
    expect(other.headers.get('access-control-allow-origin')).toBeNull();
    const refused = await fetch(`${svc.baseUrl}/api/v1/users/me`, {
      method: 'OPTIONS',
      headers: { origin: 'https://evil.example', 'access-control-request-method': 'GET' },
    });
    expect(refused.headers.get('access-control-allow-origin')).toBeNull();
  });
});

describe('demo seed', () => {
  it('gives a demo member a workspace with history, threads, reactions, pins, a mention, DMs and a slate', async () => {
    const ava = await signIn(svc.baseUrl, 'ava@example.com');
    const [org] = await ava.call<{ id: string; name: string }[]>('GET', '/organizations');
    expect(org.name).toBe('Acme Inc.');
    const members = await ava.call<{ full_name: string; image: string }[]>(
      'GET',
      `/organizations/${org.id}/members`,
    );
    expect(members.length).toBeGreaterThanOrEqual(5);
    const avatar = await fetch(`${svc.baseUrl}${members[0].image}`);
    expect(avatar.headers.get('content-type')).toContain('image/svg+xml');

    const channels = await ava.call<
      { id: string; name: string | null; type: string; has_unread_mention: boolean }[]
    >('GET', `/organizations/${org.id}/channels`);
    expect(new Set(channels.map((c) => c.type))).toEqual(new Set(['public', 'private', 'dm', 'group_dm']));
    expect(channels.some((c) => c.has_unread_mention)).toBe(true);

    let total = 0;
    let threads = 0;
    let reactions = 0;
    for (const c of channels) {
      const page = await ava.call<{ reply_count: number; reactions: unknown[] }[]>(
        'GET',
        `/organizations/${org.id}/channels/${c.id}/messages?limit=100`,
      );
      total += page.length;
      threads += page.filter((m) => m.reply_count > 0).length;
      reactions += page.filter((m) => m.reactions.length > 0).length;
    }
    expect(total).toBeGreaterThan(200);
    expect(threads).toBeGreaterThan(0);
    expect(reactions).toBeGreaterThan(0);
    const pins = await ava.call<unknown[]>('GET', `/organizations/${org.id}/channels/pinned`);
    expect(pins.length).toBeGreaterThan(0);
    const engineering = channels.find((c) => c.name === 'engineering')!;
    const slates = await ava.call<{ title: string }[]>(
      'GET',
      `/organizations/${org.id}/channels/${engineering.id}/code-sessions`,
    );
    expect(slates.map((s) => s.title)).toContain('Release checklist');
  });
});
