// The service's REST operations against the real binary: organisations, channels, messages and
// their authorisation, paging, idempotent sends, search, notifications and bad input.
import { createECDH, randomBytes } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startService, type RunningService } from '../support/service';
import { createWorkspace, signIn, type Person } from '../support/workspace';

let svc: RunningService;
let orgId: string;
let owner: Person; // Ann: organisation owner
let bob: Person; // member
let cat: Person; // member
let outsider: Person; // signed in, in another organisation

interface Msg {
  id: string;
  channel_id: string;
  author_id: string;
  body: string;
  created_at: string;
  parent_message_id: string | null;
  reply_count: number;
  thread_last_reply_at: string | null;
  client_msg_id: string | null;
  is_pinned: boolean;
  pinned_at: string | null;
  edited_at: string | null;
  reactions: { emoji: string; count: number; user_ids: string[]; reacted_by_me: boolean }[];
}
interface Chan {
  id: string;
  organization_id: string;
  name: string | null;
  type: string;
  unread_count: number;
  has_unread_mention: boolean;
  member_count: number;
  is_starred: boolean;
  is_muted: boolean;
  is_archived: boolean;
  last_message_at: string | null;
}

/** Status and JSON body of a call, without throwing. */
async function raw(person: Person | null, method: string, path: string, body?: unknown, rawBody?: string) {
  const res = await fetch(`${svc.baseUrl}/api/v1${path}`, {
    method,
    headers: {
      ...(person ? { authorization: `Bearer ${person.token}` } : {}),
      ...(body !== undefined || rawBody !== undefined ? { 'content-type': 'application/json' } : {}),
    },
    body: rawBody ?? (body === undefined ? undefined : JSON.stringify(body)),
  });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
}

const ch = (id: string) => `/organizations/${orgId}/channels/${id}`;
const send = (p: Person, channelId: string, body: string, extra: Record<string, unknown> = {}) =>
  p.call<Msg>('POST', `${ch(channelId)}/messages`, {
    body,
    parent_message_id: null,
    client_msg_id: null,
    ...extra,
  });

let general: Chan; // public
let secret: Chan; // private: owner + bob

beforeAll(async () => {
  svc = await startService({ dev: true });
  const ws = await createWorkspace(svc.baseUrl, ['ann@example.com', 'bob@example.com', 'cat@example.com']);
  orgId = ws.orgId;
  [owner, bob, cat] = ws.people;
  outsider = await signIn(svc.baseUrl, 'out@example.com');
  await outsider.call('POST', '/organizations', { name: 'Elsewhere', slug: 'elsewhere' });
  general = await owner.call<Chan>('POST', `/organizations/${orgId}/channels`, {
    name: 'general',
    type: 'public',
    member_ids: [],
  });
  secret = await owner.call<Chan>('POST', `/organizations/${orgId}/channels`, {
    name: 'secret',
    type: 'private',
    topic: 'Hush',
    member_ids: [bob.id],
  });
});
afterAll(() => svc?.stop());

describe('organisations', () => {
  it('lists the caller’s organisations, members with roles, and refuses a taken slug', async () => {
    const orgs = await bob.call<{ id: string; slug: string }[]>('GET', '/organizations');
    expect(orgs.map((o) => o.id)).toEqual([orgId]);
    const members = await bob.call<{ user_id: string; role_name: string; joined_at: string }[]>(
      'GET',
      `/organizations/${orgId}/members`,
    );
    expect(members.map((m) => [m.user_id, m.role_name])).toEqual([
      [owner.id, 'Owner'],
      [bob.id, 'Member'],
      [cat.id, 'Member'],
    ]);
    const taken = await raw(bob, 'POST', '/organizations', { name: 'Elsewhere', slug: 'elsewhere' });
    expect(taken.status).toBe(409);
    expect(taken.body.detail).toMatch(/already exists/);
    expect((await raw(bob, 'POST', '/organizations', { name: '!!!', slug: '' })).status).toBe(422);
  });

  it('gives invitation.create to owners only among these, and accepting an invitation joins', async () => {
    const mine = await bob.call<{ name: string; permissions: { key: string }[] }>(
      'GET',
      `/organizations/${orgId}/roles/me`,
    );
    expect(mine.name).toBe('Member');
    expect(mine.permissions.map((p) => p.key)).not.toContain('invitation.create');
    const roles = await owner.call<{ id: string; name: string }[]>('GET', `/organizations/${orgId}/roles`);
    expect(roles.map((r) => r.name)).toEqual(['Owner', 'Admin', 'Member']);
    const member = roles.find((r) => r.name === 'Member')!;

    expect(
      (
        await raw(bob, 'POST', `/organizations/${orgId}/invitations`, {
          email: 'x@example.com',
          role_id: member.id,
        })
      ).status,
    ).toBe(403);
    expect((await raw(bob, 'GET', `/organizations/${orgId}/invitations`)).status).toBe(403);

    const inv = await owner.call<{ id: string; token: string; email: string; role_name: string }>(
      'POST',
      `/organizations/${orgId}/invitations`,
      { email: 'dan@example.com', role_id: member.id },
    );
    expect(inv).toMatchObject({ email: 'dan@example.com', role_name: 'Member' });
    const pending = await owner.call<{ id: string; token: string }[]>(
      'GET',
      `/organizations/${orgId}/invitations`,
    );
    expect(pending.map((i) => i.id)).toContain(inv.id);

    // The token only works for the address it was sent to, and only once.
    expect((await raw(outsider, 'POST', '/invitations/accept', { token: inv.token })).status).toBe(403);
    const dan = await signIn(svc.baseUrl, 'dan@example.com');
    const accepted = await dan.call<{ organization_id: string }>('POST', '/invitations/accept', {
      token: inv.token,
    });
    expect(accepted.organization_id).toBe(orgId);
    // New members join every public channel.
    const chans = await dan.call<Chan[]>('GET', `/organizations/${orgId}/channels`);
    expect(chans.map((c) => c.name)).toContain('general');
    expect(
      (await raw(owner, 'GET', `/organizations/${orgId}/invitations`)).body.map((i: { id: string }) => i.id),
    ).not.toContain(inv.id);

    const second = await owner.call<{ id: string; token: string }>(
      'POST',
      `/organizations/${orgId}/invitations`,
      {
        email: 'eve@example.com',
        role_id: member.id,
      },
    );
    const cancel = await raw(owner, 'DELETE', `/organizations/${orgId}/invitations/${second.id}`);
    expect(cancel.status).toBe(204);
    const eve = await signIn(svc.baseUrl, 'eve@example.com');
    expect((await raw(eve, 'POST', '/invitations/accept', { token: second.token })).status).toBe(410);
    expect((await raw(eve, 'POST', '/invitations/accept', { token: 'nope' })).status).toBe(404);
  });
});

describe('authorisation', () => {
  it.each([
    [
      'an outsider reads the organisation’s members',
      () => raw(outsider, 'GET', `/organizations/${orgId}/members`),
      403,
    ],
    ['an outsider lists its channels', () => raw(outsider, 'GET', `/organizations/${orgId}/channels`), 403],
    ['an outsider reads a public channel', () => raw(outsider, 'GET', `${ch(general.id)}/messages`), 403],
    ['a non-member reads a private channel', () => raw(cat, 'GET', `${ch(secret.id)}/messages`), 403],
    ['a non-member sees a private channel', () => raw(cat, 'GET', ch(secret.id)), 403],
    ['a non-member lists its members', () => raw(cat, 'GET', `${ch(secret.id)}/members`), 403],
    ['a non-member posts in it', () => raw(cat, 'POST', `${ch(secret.id)}/messages`, { body: 'hi' }), 403],
    ['a non-member joins it', () => raw(cat, 'POST', `${ch(secret.id)}/members`, { user_id: cat.id }), 403],
    ['a member (not manager) deletes the channel', () => raw(bob, 'DELETE', ch(secret.id)), 403],
    [
      'a member (not manager) removes someone',
      () => raw(bob, 'DELETE', `${ch(secret.id)}/members/${owner.id}`),
      403,
    ],
    [
      'a member (not manager) adds someone',
      () => raw(bob, 'POST', `${ch(secret.id)}/members`, { user_id: cat.id, role: 'member' }),
      403,
    ],
    [
      'a member (not manager) re-roles someone',
      () => raw(bob, 'PATCH', `${ch(general.id)}/members/${cat.id}`, { role: 'admin' }),
      403,
    ],
    [
      'someone stars a channel for another person',
      () => raw(bob, 'PATCH', `${ch(general.id)}/members/${cat.id}`, { is_starred: true }),
      403,
    ],
    ['a member archives a channel', () => raw(bob, 'POST', `${ch(general.id)}/archive`), 403],
    ['an unknown channel', () => raw(bob, 'GET', ch('00000000-0000-7000-8000-000000000000')), 404],
    ['an unknown organisation', () => raw(bob, 'GET', '/organizations/nope/channels'), 404],
    [
      'a channel of another organisation by path',
      () => raw(outsider, 'GET', `/organizations/${orgId}/channels/${general.id}`),
      403,
    ],
  ])('refuses when %s', async (_name, call, status) => {
    const res = await call();
    expect(res.status).toBe(status);
    expect(typeof res.body.detail).toBe('string');
  });

  it('lets only authors edit or delete their messages', async () => {
    const m = await send(owner, general.id, 'mine');
    expect((await raw(bob, 'PATCH', `${ch(general.id)}/messages/${m.id}`, { body: 'hacked' })).status).toBe(
      403,
    );
    expect((await raw(bob, 'DELETE', `${ch(general.id)}/messages/${m.id}`)).status).toBe(403);
    const edited = await owner.call<Msg>('PATCH', `${ch(general.id)}/messages/${m.id}`, {
      body: 'mine, edited',
    });
    expect(edited.body).toBe('mine, edited');
    expect(edited.edited_at).not.toBeNull();
    // The message must belong to the channel in the path.
    expect((await raw(owner, 'PATCH', `${ch(secret.id)}/messages/${m.id}`, { body: 'x' })).status).toBe(404);
  });
});

describe('channels', () => {
  it('puts every member in a public channel and counts unread messages and mentions per member', async () => {
    const chan = await owner.call<Chan>('POST', `/organizations/${orgId}/channels`, {
      name: 'counting',
      type: 'public',
      member_ids: [],
    });
    expect(chan.member_count).toBeGreaterThanOrEqual(3);
    await send(bob, chan.id, 'my own does not count');
    await send(owner, chan.id, 'one');
    const two = await send(owner, chan.id, `two for @{${bob.id}}`);
    const root = await send(owner, chan.id, 'three');
    await send(owner, chan.id, 'a reply does not count', { parent_message_id: root.id });

    const bobView = await bob.call<Chan>('GET', ch(chan.id));
    expect(bobView).toMatchObject({ unread_count: 3, has_unread_mention: true });
    const catView = await cat.call<Chan>('GET', ch(chan.id));
    expect(catView).toMatchObject({ unread_count: 4, has_unread_mention: false });
    // Posting marks everything before one's own message read.
    expect((await owner.call<Chan>('GET', ch(chan.id))).unread_count).toBe(0);

    await bob.call('POST', `${ch(chan.id)}/read`, { message_id: two.id });
    expect(await bob.call<Chan>('GET', ch(chan.id))).toMatchObject({
      unread_count: 1,
      has_unread_mention: false,
    });
    // The marker never moves back.
    const first = (await bob.call<Msg[]>('GET', `${ch(chan.id)}/messages`)).at(-1)!;
    await bob.call('POST', `${ch(chan.id)}/read`, { message_id: first.id });
    expect((await bob.call<Chan>('GET', ch(chan.id))).unread_count).toBe(1);
  });

  it('returns the existing conversation for the same people, whatever the order', async () => {
    const a = await owner.call<Chan & { member_ids: string[] }>('POST', `/organizations/${orgId}/dms`, {
      member_ids: [bob.id, cat.id],
    });
    const b = await cat.call<Chan>('POST', `/organizations/${orgId}/dms`, {
      member_ids: [bob.id, owner.id, cat.id],
    });
    expect(b.id).toBe(a.id);
    expect(a.type).toBe('group_dm');
    expect(a.name).toBeNull();
    // Leaving and being messaged again brings the person back into the same conversation.
    await bob.call('DELETE', `${ch(a.id)}/members/${bob.id}`);
    expect((await raw(bob, 'GET', ch(a.id))).status).toBe(403);
    expect(
      (await owner.call<Chan>('POST', `/organizations/${orgId}/dms`, { member_ids: [cat.id, bob.id] })).id,
    ).toBe(a.id);
    expect((await raw(bob, 'GET', ch(a.id))).status).toBe(200);
    const self = await owner.call<Chan>('POST', `/organizations/${orgId}/dms`, { member_ids: [owner.id] });
    expect(self).toMatchObject({ type: 'dm', member_count: 1 });
    expect(
      (await raw(owner, 'POST', `/organizations/${orgId}/dms`, { member_ids: [outsider.id] })).status,
    ).toBe(422);
  });

  it('keeps star and mute per member, manages roles, archives and deletes with the history', async () => {
    const chan = await owner.call<Chan>('POST', `/organizations/${orgId}/channels`, {
      name: 'managed',
      type: 'private',
      member_ids: [bob.id],
    });
    await bob.call('PATCH', `${ch(chan.id)}/members/${bob.id}`, { is_starred: true, is_muted: true });
    const mine = (await bob.call<Chan[]>('GET', `/organizations/${orgId}/channels`)).find(
      (c) => c.id === chan.id,
    )!;
    expect(mine).toMatchObject({ is_starred: true, is_muted: true });
    expect(await owner.call<Chan>('GET', ch(chan.id))).toMatchObject({ is_starred: false, is_muted: false });

    await owner.call('POST', `${ch(chan.id)}/members`, { user_id: cat.id, role: 'member' });
    await owner.call('PATCH', `${ch(chan.id)}/members/${bob.id}`, { role: 'admin' });
    const members = await cat.call<{ user_id: string; role: string; channel_id: string }[]>(
      'GET',
      `${ch(chan.id)}/members`,
    );
    expect(members.map((m) => [m.user_id, m.role])).toEqual([
      [owner.id, 'owner'],
      [bob.id, 'admin'],
      [cat.id, 'member'],
    ]);
    expect(members.every((m) => m.channel_id === chan.id)).toBe(true);
    // An admin manages members but not the owner's role.
    expect((await raw(bob, 'PATCH', `${ch(chan.id)}/members/${owner.id}`, { role: 'member' })).status).toBe(
      403,
    );
    expect((await raw(bob, 'DELETE', `${ch(chan.id)}/members/${owner.id}`)).status).toBe(403);
    expect((await raw(bob, 'DELETE', `${ch(chan.id)}/members/${cat.id}`)).status).toBe(204);
    // Leaving is removing oneself.
    expect((await raw(bob, 'DELETE', `${ch(chan.id)}/members/${bob.id}`)).status).toBe(204);
    expect((await raw(bob, 'GET', ch(chan.id))).status).toBe(403);

    const m = await send(owner, chan.id, 'before archiving');
    await owner.call('POST', `${ch(chan.id)}/archive`);
    expect((await owner.call<Chan>('GET', ch(chan.id))).is_archived).toBe(true);
    expect((await raw(owner, 'POST', `${ch(chan.id)}/messages`, { body: 'x' })).status).toBe(403);
    await owner.call('POST', `${ch(chan.id)}/unarchive`);
    expect((await raw(owner, 'DELETE', ch(chan.id))).status).toBe(204);
    expect((await raw(owner, 'GET', `${ch(chan.id)}/messages/${m.id}/thread`)).status).toBe(404);
    expect((await raw(owner, 'GET', ch(chan.id))).status).toBe(404);
  });

  it('lists public channels for browsing, including ones the caller left', async () => {
    await cat.call('DELETE', `${ch(general.id)}/members/${cat.id}`);
    const browse = await cat.call<(Chan & { is_member: boolean })[]>(
      'GET',
      `/organizations/${orgId}/channels/browse`,
    );
    expect(browse.find((c) => c.id === general.id)).toMatchObject({ is_member: false });
    expect(browse.some((c) => c.id === secret.id)).toBe(false);
    // Joining a public channel oneself needs no manager.
    await cat.call('POST', `${ch(general.id)}/members`, {});
    expect((await cat.call<Chan>('GET', ch(general.id))).member_count).toBeGreaterThanOrEqual(3);
  });
});

describe('messages', () => {
  it('pages newest first by (created_at, id) without gaps or repeats', async () => {
    const chan = await owner.call<Chan>('POST', `/organizations/${orgId}/channels`, {
      name: 'paging',
      type: 'private',
      member_ids: [],
    });
    // Sent all at once, many share a millisecond: the id breaks those ties.
    const sent = await Promise.all(Array.from({ length: 57 }, (_, i) => send(owner, chan.id, `m${i}`)));
    const seen: Msg[] = [];
    let cursor: { before?: string; before_id?: string } = {};
    for (;;) {
      const q = new URLSearchParams({ limit: '10', ...cursor });
      const page = await owner.call<Msg[]>('GET', `${ch(chan.id)}/messages?${q}`);
      seen.push(...page);
      if (page.length < 10) break;
      const last = page.at(-1)!;
      cursor = { before: last.created_at, before_id: last.id };
    }
    expect(seen).toHaveLength(57);
    expect(new Set(seen.map((m) => m.id)).size).toBe(57);
    const sorted = [...seen].sort((a, b) =>
      a.created_at === b.created_at ? (a.id < b.id ? 1 : -1) : a.created_at < b.created_at ? 1 : -1,
    );
    expect(seen.map((m) => m.id)).toEqual(sorted.map((m) => m.id));
    expect(new Set(seen.map((m) => m.id))).toEqual(new Set(sent.map((m) => m.id)));

    expect((await raw(owner, 'GET', `${ch(chan.id)}/messages?limit=abc`)).status).toBe(422);
    expect((await raw(owner, 'GET', `${ch(chan.id)}/messages?before=yesterday`)).status).toBe(422);
    expect(await owner.call<Msg[]>('GET', `${ch(chan.id)}/messages?limit=1000`)).toHaveLength(57);
  });

  it('stores and echoes client_msg_id, and a retried send creates no second message', async () => {
    const chan = (await owner.call<Chan>('POST', `/organizations/${orgId}/channels`, {
      name: 'retries',
      type: 'private',
      member_ids: [bob.id],
    }))!;
    const id = crypto.randomUUID();
    const first = await raw(owner, 'POST', `${ch(chan.id)}/messages`, { body: 'once', client_msg_id: id });
    const again = await raw(owner, 'POST', `${ch(chan.id)}/messages`, { body: 'once', client_msg_id: id });
    expect(first.status).toBe(201);
    expect(again.status).toBe(200);
    expect(again.body.id).toBe(first.body.id);
    expect(first.body.client_msg_id).toBe(id);
    // Same id from another author is a different message.
    const bobs = await send(bob, chan.id, 'mine', { client_msg_id: id });
    expect(bobs.id).not.toBe(first.body.id);
    const list = await owner.call<Msg[]>('GET', `${ch(chan.id)}/messages`);
    expect(list.filter((m) => m.client_msg_id === id)).toHaveLength(2);
    expect(
      (await raw(owner, 'POST', `${ch(general.id)}/messages`, { body: 'x', client_msg_id: id })).status,
    ).toBe(409);
  });

  it('keeps threads, pins and reactions per caller', async () => {
    const root = await send(owner, general.id, 'thread root');
    const r1 = await send(bob, general.id, 'first reply', { parent_message_id: root.id });
    const r2 = await send(owner, general.id, 'second reply', { parent_message_id: root.id });
    const thread = await bob.call<Msg[]>('GET', `${ch(general.id)}/messages/${root.id}/thread`);
    expect(thread.map((m) => m.id)).toEqual([r1.id, r2.id]);
    const page = await bob.call<Msg[]>('GET', `${ch(general.id)}/messages?limit=5`);
    expect(page.some((m) => m.parent_message_id !== null)).toBe(false);
    expect(page.find((m) => m.id === root.id)).toMatchObject({
      reply_count: 2,
      thread_last_reply_at: r2.created_at,
    });
    expect(
      (await raw(bob, 'POST', `${ch(general.id)}/messages`, { body: 'x', parent_message_id: r1.id })).status,
    ).toBe(422);

    await bob.call('POST', `${ch(general.id)}/messages/${root.id}/reactions`, { emoji: '🎉' });
    await owner.call('POST', `${ch(general.id)}/messages/${root.id}/reactions`, { emoji: '🎉' });
    await owner.call('POST', `${ch(general.id)}/messages/${root.id}/reactions`, { emoji: '🎉' }); // twice = once
    const asBob = (await bob.call<Msg[]>('GET', `${ch(general.id)}/messages?limit=5`)).find(
      (m) => m.id === root.id,
    )!;
    expect(asBob.reactions).toEqual([
      { emoji: '🎉', count: 2, user_ids: [bob.id, owner.id], reacted_by_me: true },
    ]);
    await bob.call('DELETE', `${ch(general.id)}/messages/${root.id}/reactions/${encodeURIComponent('🎉')}`);
    const asCat = (await cat.call<Msg[]>('GET', `${ch(general.id)}/messages?limit=5`)).find(
      (m) => m.id === root.id,
    )!;
    expect(asCat.reactions).toEqual([{ emoji: '🎉', count: 1, user_ids: [owner.id], reacted_by_me: false }]);

    const pinned = await bob.call<Msg>('POST', `${ch(general.id)}/messages/${root.id}/pin`);
    expect(pinned.is_pinned).toBe(true);
    expect(pinned.pinned_at).not.toBeNull();
    expect((await cat.call<Msg[]>('GET', `${ch(general.id)}/messages/pinned`)).map((m) => m.id)).toContain(
      root.id,
    );
    const hits = await cat.call<{ message: Msg; channel_name: string; channel_type: string }[]>(
      'GET',
      `/organizations/${orgId}/channels/pinned`,
    );
    expect(hits.find((h) => h.message.id === root.id)).toMatchObject({
      channel_name: 'general',
      channel_type: 'public',
    });
    await bob.call('POST', `${ch(general.id)}/messages/${root.id}/unpin`);
    expect(
      (await cat.call<Msg[]>('GET', `${ch(general.id)}/messages/pinned`)).map((m) => m.id),
    ).not.toContain(root.id);

    // Deleting a root takes its replies along and the reply count follows deletions of replies.
    await owner.call('DELETE', `${ch(general.id)}/messages/${r2.id}`);
    expect(
      (await bob.call<Msg[]>('GET', `${ch(general.id)}/messages?limit=5`)).find((m) => m.id === root.id),
    ).toMatchObject({ reply_count: 1, thread_last_reply_at: r1.created_at });
    await owner.call('DELETE', `${ch(general.id)}/messages/${root.id}`);
    expect((await raw(bob, 'GET', `${ch(general.id)}/messages/${root.id}/thread`)).status).toBe(404);
  });

  it('searches only what the caller may read, safely for any input', async () => {
    await send(owner, secret.id, 'the zebracorn plan is secret');
    await send(owner, general.id, 'zebracorn sightings in public');
    const search = (p: Person, q: string) =>
      raw(p, 'GET', `/organizations/${orgId}/channels/messages/search?q=${encodeURIComponent(q)}`);
    const bobHits = (await search(bob, 'zebracorn')).body as { message: Msg; channel_name: string }[];
    expect(bobHits.map((h) => h.channel_name).sort()).toEqual(['general', 'secret']);
    const catHits = (await search(cat, 'zebra')).body as { message: Msg; channel_name: string }[];
    expect(catHits.map((h) => h.channel_name)).toEqual(['general']);
    expect((await search(outsider, 'zebracorn')).status).toBe(403);
    for (const q of [
      '"',
      'zebra" OR "x',
      "'; DROP TABLE messages; --",
      'NEAR(a b)',
      '*',
      '(',
      'body:zebra',
    ]) {
      const res = await search(cat, q);
      expect(res.status).toBe(200);
      expect(Array.isArray(res.body)).toBe(true);
    }
    // Attachment names are searchable too, and deleting the attachment takes them out again.
    const withFile = await send(owner, general.id, 'see attached');
    const form = new FormData();
    form.append('file', new Blob(['%PDF-1.4'], { type: 'application/pdf' }), 'quarterly-figures.pdf');
    const upload = await fetch(`${svc.baseUrl}/api/v1${ch(general.id)}/messages/${withFile.id}/attachments`, {
      method: 'POST',
      headers: { authorization: `Bearer ${owner.token}` },
      body: form,
    });
    expect(upload.status).toBeLessThan(300);
    const attachment = (await upload.json()) as { id: string };
    const byName = (await search(cat, 'quarterly')).body as { message: Msg }[];
    expect(byName.map((h) => h.message.id)).toEqual([withFile.id]);
    expect(
      (await raw(cat, 'DELETE', `${ch(general.id)}/messages/${withFile.id}/attachments/${attachment.id}`))
        .status,
    ).toBe(403);
    await owner.call('DELETE', `${ch(general.id)}/messages/${withFile.id}/attachments/${attachment.id}`);
    expect((await search(cat, 'quarterly')).body).toEqual([]);

    const sent = await owner.call<{ message: Msg }[]>('GET', `/organizations/${orgId}/channels/sent`);
    expect(sent.every((h) => h.message.author_id === owner.id)).toBe(true);
    expect(sent.length).toBeGreaterThan(0);
  });

  it('notifies mentions, direct messages and replies to one’s thread', async () => {
    const before = await cat.call<{ id: string }[]>('GET', '/users/me/notifications');
    const m = await send(owner, general.id, `hey @{${cat.id}} look`);
    const dm = await bob.call<Chan>('POST', `/organizations/${orgId}/dms`, { member_ids: [cat.id] });
    const d = await send(bob, dm.id, 'psst');
    const root = await send(cat, general.id, 'my question');
    const reply = await send(bob, general.id, 'an answer', { parent_message_id: root.id });
    const after = await cat.call<
      {
        id: string;
        title: string;
        body: string;
        read_at: string | null;
        payload: { channel_id: string; message_id: string };
      }[]
    >('GET', '/users/me/notifications?unread_only=true');
    const fresh = after.filter((n) => !before.some((b) => b.id === n.id));
    expect(fresh.map((n) => n.payload.message_id).sort()).toEqual([m.id, d.id, reply.id].sort());
    expect(fresh.find((n) => n.payload.message_id === m.id)!.body).toBe('hey @cat@example.com look');

    await cat.call('PATCH', `/users/me/notifications/${fresh[0].id}/read`);
    expect((await cat.call<unknown[]>('GET', '/users/me/notifications?unread_only=true')).length).toBe(
      after.length - 1,
    );
    await cat.call('POST', '/users/me/notifications/read-all');
    expect(await cat.call<unknown[]>('GET', '/users/me/notifications?unread_only=true')).toEqual([]);
    expect((await raw(bob, 'PATCH', `/users/me/notifications/${fresh[0].id}/read`)).status).toBe(404);
  });
});

describe('notification preferences', () => {
  it('lets a muted conversation through only by mention, and "none" not at all', async () => {
    const dm = await owner.call<Chan>('POST', `/organizations/${orgId}/dms`, { member_ids: [bob.id] });
    await bob.call('PATCH', `${ch(dm.id)}/members/${bob.id}`, { is_muted: true });
    const unread = () =>
      bob.call<{ payload: { message_id: string } }[]>('GET', '/users/me/notifications?unread_only=true');
    await bob.call('POST', '/users/me/notifications/read-all');
    await send(owner, dm.id, 'quiet');
    expect(await unread()).toEqual([]);
    const named = await send(owner, dm.id, `@{${bob.id}} loud`);
    expect((await unread()).map((n) => n.payload.message_id)).toEqual([named.id]);
    await bob.call('PATCH', `${ch(dm.id)}/members/${bob.id}`, { is_muted: false, notification_pref: 'none' });
    await bob.call('POST', '/users/me/notifications/read-all');
    await send(owner, dm.id, `@{${bob.id}} still quiet`);
    expect(await unread()).toEqual([]);
  });
});

describe('bad input', () => {
  it.each([
    ['malformed JSON', 'POST', () => `${ch(general.id)}/messages`, undefined, '{"body": ', 400],
    ['a body that is not an object', 'POST', () => `${ch(general.id)}/messages`, undefined, '[1,2]', 422],
    ['a body of the wrong type', 'POST', () => `${ch(general.id)}/messages`, { body: 5 }, undefined, 422],
    ['a message without a body', 'POST', () => `${ch(general.id)}/messages`, {}, undefined, 400],
    [
      'a message whose body is null',
      'POST',
      () => `${ch(general.id)}/messages`,
      { body: null },
      undefined,
      400,
    ],
    [
      'a flag of the wrong type',
      'PATCH',
      () => `${ch(general.id)}/members/${owner.id}`,
      { is_starred: 'yes' },
      undefined,
      422,
    ],
    ['an unknown message', 'POST', () => `${ch(general.id)}/messages/nope/pin`, undefined, undefined, 404],
    [
      'an unknown parent',
      'POST',
      () => `${ch(general.id)}/messages`,
      { body: 'x', parent_message_id: 'nope' },
      undefined,
      404,
    ],
    [
      'a channel name against the rule',
      'POST',
      () => `/organizations/${orgId}/channels`,
      { name: '2fast', type: 'public' },
      undefined,
      422,
    ],
    [
      'a channel type out of range',
      'POST',
      () => `/organizations/${orgId}/channels`,
      { name: 'ok', type: 'dm' },
      undefined,
      422,
    ],
    [
      'a taken channel name',
      'POST',
      () => `/organizations/${orgId}/channels`,
      { name: 'general', type: 'public' },
      undefined,
      409,
    ],
    [
      'a path with dot segments',
      'GET',
      () => `/organizations/${orgId}/channels/../../users/me`,
      undefined,
      undefined,
      404,
    ],
    ['a wrong method', 'PUT', () => `${ch(general.id)}/messages`, undefined, undefined, 405],
  ])('answers %s with a 4xx {detail}', async (_name, method, path, body, rawBody, status) => {
    const res = await raw(owner, method, path(), body, rawBody);
    expect(res.status).toBe(status);
    expect(typeof res.body.detail).toBe('string');
  });

  it('refuses oversized bodies and stores nothing', async () => {
    const before = (await owner.call<Msg[]>('GET', `${ch(general.id)}/messages?limit=1`))[0];
    const res = await raw(owner, 'POST', `${ch(general.id)}/messages`, { body: 'x'.repeat(2 * 1024 * 1024) });
    expect(res.status).toBe(413);
    expect(res.body.detail).toMatch(/too large/);
    // Far over the cap, the client still gets the answer rather than a reset connection.
    const huge = await raw(owner, 'POST', `${ch(general.id)}/messages`, {
      body: 'z'.repeat(30 * 1024 * 1024),
    });
    expect(huge.status).toBe(413);
    const tooLong = await raw(owner, 'POST', `${ch(general.id)}/messages`, { body: 'y'.repeat(50_000) });
    expect(tooLong.status).toBe(422);
    // A page of the desktop app must read the refusal, not take it for being offline.
    const fromApp = await fetch(`${svc.baseUrl}/api/v1${ch(general.id)}/messages`, {
      method: 'POST',
      headers: {
        authorization: `Bearer ${owner.token}`,
        origin: 'zelto://app',
        'content-type': 'application/json',
      },
      body: JSON.stringify({ body: 'x'.repeat(2 * 1024 * 1024) }),
    });
    expect(fromApp.status).toBe(413);
    expect(fromApp.headers.get('access-control-allow-origin')).toBe('zelto://app');
    expect((await owner.call<Msg[]>('GET', `${ch(general.id)}/messages?limit=1`))[0].id).toBe(before.id);
  });

  it('stores SQL metacharacters verbatim', async () => {
    const evil = `Robert'); DROP TABLE messages;-- "%_\\ @{x}`;
    const m = await send(owner, general.id, evil);
    const list = await owner.call<Msg[]>('GET', `${ch(general.id)}/messages?limit=1`);
    expect(list[0]).toMatchObject({ id: m.id, body: evil });
    const user = await owner.call<{ full_name: string }>('PATCH', '/users/me', {
      full_name: evil.slice(0, 40),
    });
    expect(user.full_name).toBe(evil.slice(0, 40).trim());
  });
});

describe('profile, presence and push', () => {
  it('updates the profile and custom status', async () => {
    const me = await bob.call<{ full_name: string; title: string | null; phone: string | null }>(
      'PATCH',
      '/users/me',
      {
        full_name: ' Bob Builder ',
        title: 'Builder',
        phone: '',
      },
    );
    expect(me).toMatchObject({ full_name: 'Bob Builder', title: 'Builder', phone: null });
    // The profile dialog allows 255 characters for the name and title and 50 for the phone.
    const longest = { full_name: 'n'.repeat(255), title: 't'.repeat(255), phone: '5'.repeat(50) };
    expect(await bob.call('PATCH', '/users/me', longest)).toMatchObject(longest);
    await expect(bob.call('PATCH', '/users/me', { phone: '5'.repeat(51) })).rejects.toThrow(/422/);
    await bob.call('PATCH', '/users/me', { full_name: 'Bob Builder', title: 'Builder', phone: null });
    await bob.call('PUT', '/users/me/presence-status', { emoji: '🌴', status_text: 'Away' });
    expect(await bob.call('GET', '/users/me/presence-status')).toEqual({ emoji: '🌴', status_text: 'Away' });
    const all = await cat.call<{ user_id: string }[]>(
      'GET',
      `/organizations/${orgId}/chat/presence-statuses`,
    );
    expect(all.map((s) => s.user_id)).toContain(bob.id);
    await bob.call('PUT', '/users/me/presence-status', { emoji: null, status_text: null });
    expect(await bob.call('GET', '/users/me/presence-status')).toEqual({ emoji: null, status_text: null });
    expect(await cat.call('GET', `/organizations/${orgId}/chat/presence`)).toEqual(expect.any(Array));
  });

  it('answers a stable P-256 VAPID key and keeps push subscriptions', async () => {
    const a = await owner.call<{ public_key: string }>('GET', '/push/vapid-public-key');
    const b = await bob.call<{ public_key: string }>('GET', '/push/vapid-public-key');
    expect(a.public_key).toBe(b.public_key);
    const point = Buffer.from(a.public_key, 'base64url');
    expect(point.length).toBe(65);
    expect(point[0]).toBe(4);
    const browserKey = createECDH('prime256v1');
    browserKey.generateKeys();
    const keys = {
      p256dh: browserKey.getPublicKey('base64url'),
      auth: randomBytes(16).toString('base64url'),
    };
    const sub = { endpoint: 'https://push.example.com/abc', keys };
    expect((await raw(owner, 'POST', '/users/me/push-subscriptions', sub)).status).toBe(201);
    for (const refused of [
      { endpoint: 'file:///etc/passwd', keys },
      { endpoint: 'http://localhost.example.com/abc', keys },
      // This machine and private networks are never reached without --push-allow-loopback.
      { endpoint: 'http://127.0.0.1:9/abc', keys },
      { endpoint: 'https://2130706433/abc', keys },
      { endpoint: 'https://[::ffff:10.0.0.1]/abc', keys },
      { endpoint: sub.endpoint, keys: { p256dh: 'BNc', auth: 'tBH' } },
    ])
      expect((await raw(owner, 'POST', '/users/me/push-subscriptions', refused)).status).toBe(422);
    expect(
      (await raw(owner, 'DELETE', '/users/me/push-subscriptions', { endpoint: sub.endpoint })).status,
    ).toBe(204);
    const digest = await owner.call<{ period_hours: number; messages_sent: number }>(
      'GET',
      '/users/me/digest?period_hours=2',
    );
    expect(digest.period_hours).toBe(2);
    expect(digest.messages_sent).toBeGreaterThan(0);
  });
});

describe('slates as records', () => {
  it('creates a slate with a card message, renames, archives and deletes it with its card', async () => {
    const base = `${ch(general.id)}/code-sessions`;
    const s = await bob.call<{
      id: string;
      title: string;
      status: string;
      active_connection_count: number;
      card_message_id: string;
    }>('POST', base, { title: 'Untitled', language: 'plaintext' });
    expect(s).toMatchObject({ title: 'Untitled', active_connection_count: 0 });
    expect(s.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    const page = await cat.call<Msg[]>('GET', `${ch(general.id)}/messages?limit=1`);
    expect(page[0].body).toBe(`[code-session:${s.id}]`);
    await cat.call('PATCH', `${base}/${s.id}`, { title: 'Notes' });
    expect((await cat.call<{ title: string }>('GET', `${base}/${s.id}`)).title).toBe('Notes');
    expect((await raw(cat, 'DELETE', `${base}/${s.id}`)).status).toBe(403);
    await bob.call('POST', `${base}/${s.id}/archive`);
    expect(
      (await cat.call<{ id: string; status: string }[]>('GET', base)).find((x) => x.id === s.id),
    ).toMatchObject({
      status: 'archived',
    });
    expect((await raw(bob, 'DELETE', `${base}/${s.id}`)).status).toBe(204);
    expect(
      (await cat.call<Msg[]>('GET', `${ch(general.id)}/messages?limit=5`)).some(
        (m) => m.id === s.card_message_id,
      ),
    ).toBe(false);
  });
});

describe('restart', () => {
  it('keeps users, sessions and messages', async () => {
    const dataSvc = await startService({ dev: true });
    const dataDir = dataSvc.dataDir;
    const ws = await createWorkspace(dataSvc.baseUrl, ['keep@example.com']);
    const [p] = ws.people;
    const chan = await p.call<Chan>('POST', `/organizations/${ws.orgId}/channels`, {
      name: 'kept',
      type: 'public',
    });
    const m = await p.call<Msg>('POST', `/organizations/${ws.orgId}/channels/${chan.id}/messages`, {
      body: 'still here',
    });
    await dataSvc.stop({ keepData: true });

    const again = await startService({ dev: true, dataDir });
    try {
      const res = await fetch(
        `${again.baseUrl}/api/v1/organizations/${ws.orgId}/channels/${chan.id}/messages`,
        {
          headers: { authorization: `Bearer ${p.token}` },
        },
      );
      expect(res.status).toBe(200);
      expect(((await res.json()) as Msg[]).map((x) => x.id)).toEqual([m.id]);
    } finally {
      await again.stop();
      const { rmSync } = await import('node:fs');
      rmSync(dataDir, { recursive: true, force: true });
    }
  });
});
