// Uploads and downloads against the real service: author-only attachments with the 25 MB cap,
// downloads by token with ranges and safe headers, avatars and channel icons checked by content.
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SERVICE_BIN, startService, type RunningService } from '../support/service';
import { createWorkspace, type Person } from '../support/workspace';

const PNG = Buffer.concat([Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'), Buffer.alloc(40, 1)]);
const GIF = Buffer.concat([Buffer.from('GIF89a'), Buffer.alloc(20, 2)]);

describe.skipIf(!existsSync(SERVICE_BIN))('files', () => {
  let service: RunningService;
  let orgId: string, channelId: string, messageId: string;
  let ann: Person, bob: Person, cat: Person;

  const upload = (
    who: Person,
    path: string,
    bytes: Buffer,
    name: string,
    type = 'application/octet-stream',
  ) => {
    const form = new FormData();
    form.append('file', new Blob([new Uint8Array(bytes)], { type }), name);
    return fetch(`${service.baseUrl}/api/v1${path}`, {
      method: 'POST',
      headers: { authorization: `Bearer ${who.token}` },
      body: form,
    });
  };
  const attach = (who: Person, bytes: Buffer, name: string, type?: string) =>
    upload(
      who,
      `/organizations/${orgId}/channels/${channelId}/messages/${messageId}/attachments`,
      bytes,
      name,
      type,
    );
  const download = (url: string, token: string | null, headers: Record<string, string> = {}) =>
    fetch(`${service.baseUrl}${url}${token ? `?token=${encodeURIComponent(token)}` : ''}`, { headers });

  beforeAll(async () => {
    service = await startService();
    ({
      orgId,
      people: [ann, bob, cat],
    } = await createWorkspace(service.baseUrl, ['ann@example.com', 'bob@example.com', 'cat@example.com']));
    ({ id: channelId } = await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
      name: 'files',
      type: 'private',
      member_ids: [bob.id],
    }));
    ({ id: messageId } = await ann.call<{ id: string }>(
      'POST',
      `/organizations/${orgId}/channels/${channelId}/messages`,
      { body: 'see attached' },
    ));
  });
  afterAll(() => service?.stop());

  it('attaches a file for the author and serves it to channel members by token, with ranges', async () => {
    const content = Buffer.from('0123456789 quarterly numbers');
    const res = await attach(ann, content, '../../résumé "final".txt', 'text/plain');
    expect(res.status).toBe(200);
    const att = (await res.json()) as { id: string; filename: string; mime_type: string; url: string };
    expect(att).toMatchObject({
      filename: 'résumé "final".txt',
      mime_type: 'text/plain',
      url: `/api/v1/attachments/${att.id}`,
    });

    const full = await download(att.url, bob.token);
    expect(full.status).toBe(200);
    expect(Buffer.from(await full.arrayBuffer())).toEqual(content);
    expect(full.headers.get('content-type')).toBe('text/plain');
    expect(full.headers.get('x-content-type-options')).toBe('nosniff');
    expect(full.headers.get('content-disposition')).toBe(
      `attachment; filename="r_sum_ _final_.txt"; filename*=UTF-8''r%C3%A9sum%C3%A9%20%22final%22.txt`,
    );

    const part = await download(att.url, bob.token, { range: 'bytes=2-5' });
    expect(part.status).toBe(206);
    expect(part.headers.get('content-range')).toBe(`bytes 2-5/${content.length}`);
    expect(await part.text()).toBe('2345');
    expect((await download(att.url, bob.token, { range: 'bytes=999-' })).status).toBe(416);

    // The bearer header works as well; strangers and anonymous callers get nothing.
    const byHeader = await fetch(`${service.baseUrl}${att.url}`, {
      headers: { authorization: `Bearer ${ann.token}` },
    });
    expect(byHeader.status).toBe(200);
    expect((await download(att.url, null)).status).toBe(401);
    expect((await download(att.url, cat.token)).status).toBe(403);

    // The bytes live under a generated name inside the data directory only.
    const stored = readdirSync(join(service.dataDir, 'files'));
    expect(stored.some((n) => n.includes('sum') || n.includes('final'))).toBe(false);
    expect(existsSync(join(service.dataDir, '..', 'résumé "final".txt'))).toBe(false);
  });

  it('labels a real image by its content and shows it inline', async () => {
    const att = (await (await attach(ann, PNG, 'photo.bin')).json()) as { mime_type: string; url: string };
    expect(att.mime_type).toBe('image/png');
    const res = await download(att.url, bob.token);
    expect(res.headers.get('content-type')).toBe('image/png');
    expect(res.headers.get('content-disposition')).toMatch(/^inline; /);
  });

  it('refuses uploads by others than the author and files over 25 MB', async () => {
    const notAuthor = await attach(bob, Buffer.from('x'), 'x.txt');
    expect(notAuthor.status).toBe(403);
    const tooBig = await attach(ann, Buffer.alloc(25 * 1024 * 1024 + 1), 'big.bin');
    expect(tooBig.status).toBe(413);
    expect(((await tooBig.json()) as { detail: string }).detail).toMatch(/25 MB/);
  });

  it('takes avatars and channel icons only when the bytes are an image, and serves them without a token', async () => {
    const fake = await upload(
      ann,
      '/users/me/avatar',
      Buffer.from('<svg onload="alert(1)"/>'),
      'cat.png',
      'image/png',
    );
    expect(fake.status).toBe(415);

    const user = (await (await upload(ann, '/users/me/avatar', PNG, 'me.png')).json()) as { image: string };
    expect(user.image).toMatch(/^\/api\/v1\/images\//);
    const avatar = await fetch(`${service.baseUrl}${user.image}`);
    expect(avatar.status).toBe(200);
    expect(avatar.headers.get('content-type')).toBe('image/png');
    expect(Buffer.from(await avatar.arrayBuffer())).toEqual(PNG);

    const iconPath = `/organizations/${orgId}/channels/${channelId}/icon`;
    expect((await upload(bob, iconPath, GIF, 'icon.gif')).status).toBe(403); // not a channel manager
    expect((await upload(ann, iconPath, GIF, 'icon.gif')).status).toBe(200);
    const channel = await ann.call<{ icon_image: string }>(
      'GET',
      `/organizations/${orgId}/channels/${channelId}`,
    );
    expect((await fetch(`${service.baseUrl}${channel.icon_image}`)).headers.get('content-type')).toBe(
      'image/gif',
    );
  });
});
