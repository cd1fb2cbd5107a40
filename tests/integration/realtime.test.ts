// The realtime stream of the real service with real sockets: who receives which event, presence,
// typing relay, refusals with 4401/4403, and frames the service must shrug off.
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SERVICE_BIN, startService, type RunningService } from '../support/service';
import { openSocket, type TestSocket } from '../support/socket';
import { createWorkspace, signIn, type Person } from '../support/workspace';

interface Event {
  type: string;
  channel_id?: string;
  data: Record<string, unknown>;
}

describe.skipIf(!existsSync(SERVICE_BIN))('realtime stream', () => {
  let service: RunningService;
  let orgId: string;
  let ann: Person, bob: Person, cat: Person;
  const sockets: TestSocket[] = [];

  const connect = async (p: Person | { token: string }) => {
    const url = `${service.baseUrl.replace('http', 'ws')}/api/v1/organizations/${orgId}/chat/ws?token=${p.token}`;
    const s = openSocket(url);
    sockets.push(s);
    await s.opened;
    return s;
  };
  const isType =
    (type: string, extra: (e: Event) => boolean = () => true) =>
    (e: Event) =>
      e.type === type && extra(e);

  beforeAll(async () => {
    service = await startService();
    ({
      orgId,
      people: [ann, bob, cat],
    } = await createWorkspace(service.baseUrl, ['ann@example.com', 'bob@example.com', 'cat@example.com']));
  });
  afterAll(async () => {
    await Promise.all(sockets.map((s) => s.close()));
    await service?.stop();
  });

  it('refuses an unknown token with 4401 and a non-member with 4403', async () => {
    const stranger = await signIn(service.baseUrl, 'stranger@example.com');
    const results = await Promise.all(
      [{ token: 'not-a-token' }, stranger].map(async (who) => (await connect(who)).closed),
    );
    expect(results.map((r) => r.code)).toEqual([4401, 4403]);
  });

  it('closes the sockets of a session that signs out with 4401, and only those', async () => {
    const again = await signIn(service.baseUrl, 'cat@example.com');
    const staying = await connect(cat);
    try {
      const leaving = await connect(again);
      await fetch(`${service.baseUrl}/api/v1/auth/logout`, {
        method: 'POST',
        headers: { authorization: `Bearer ${again.token}` },
      });
      expect((await leaving.closed).code).toBe(4401);
      expect(staying.ws.readyState).toBe(staying.ws.OPEN);
    } finally {
      await staying.close();
    }
  });

  it('announces presence on the first socket and the last close, and lists who is online', async () => {
    const annSocket = await connect(ann);
    const bob1 = await connect(bob);
    const bob2 = await connect(bob);
    await annSocket.next(isType('presence.online', (e) => e.data.user_id === bob.id));
    const online = await ann.call<string[]>('GET', `/organizations/${orgId}/chat/presence`);
    expect(online.sort()).toEqual([ann.id, bob.id].sort());

    await bob1.close();
    await bob2.close();
    await annSocket.next(isType('presence.offline', (e) => e.data.user_id === bob.id));
    // Only one online announcement for bob although he opened two sockets.
    expect(
      annSocket.frames.filter(
        (f) => (f as Event).type === 'presence.online' && (f as Event).data.user_id === bob.id,
      ),
    ).toHaveLength(1);
    expect(await ann.call<string[]>('GET', `/organizations/${orgId}/chat/presence`)).toEqual([ann.id]);
    await annSocket.close();
  });

  describe('channel events', () => {
    let privateId: string;
    let annSocket: TestSocket, bobSocket: TestSocket, catSocket: TestSocket;

    beforeAll(async () => {
      const channel = await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
        name: 'secret',
        type: 'private',
        member_ids: [bob.id],
      });
      privateId = channel.id;
      [annSocket, bobSocket, catSocket] = await Promise.all([connect(ann), connect(bob), connect(cat)]);
    });

    it('sends a message to the channel members only, the sender included with its client_msg_id', async () => {
      const sent = await ann.call<{ id: string }>(
        'POST',
        `/organizations/${orgId}/channels/${privateId}/messages`,
        {
          body: 'hello bob',
          client_msg_id: 'c-1',
        },
      );
      const [own, bobs] = await Promise.all([
        annSocket.next<Event>(isType('message.created', (e) => e.data.id === sent.id)),
        bobSocket.next<Event>(isType('message.created', (e) => e.data.id === sent.id)),
      ]);
      expect(own.data.client_msg_id).toBe('c-1');
      expect(own.channel_id).toBe(privateId);
      expect(bobs.data.body).toBe('hello bob');

      // A reaction carries the whole message, with reacted_by_me for each recipient.
      await bob.call('POST', `/organizations/${orgId}/channels/${privateId}/messages/${sent.id}/reactions`, {
        emoji: '👍',
      });
      const [forAnn, forBob] = await Promise.all([
        annSocket.next<Event>(isType('reaction.added', (e) => e.data.id === sent.id)),
        bobSocket.next<Event>(isType('reaction.added', (e) => e.data.id === sent.id)),
      ]);
      const reaction = (m: Event) =>
        (m.data.reactions as { user_ids: string[]; reacted_by_me: boolean }[])[0];
      expect(reaction(forAnn)).toMatchObject({ user_ids: [bob.id], reacted_by_me: false });
      expect(reaction(forBob)).toMatchObject({ user_ids: [bob.id], reacted_by_me: true });

      await ann.call('DELETE', `/organizations/${orgId}/channels/${privateId}/messages/${sent.id}`);
      const deleted = await bobSocket.next<Event>(isType('message.deleted'));
      expect(deleted).toMatchObject({ channel_id: privateId, data: { message_id: sent.id } });

      // cat is in the organisation but not in the channel: nothing of it reached her.
      await catSocket.next(isType('presence.online'), 100).catch(() => undefined);
      expect(catSocket.frames.filter((f) => (f as Event).channel_id === privateId)).toEqual([]);
    });

    it('relays typing to the other members, ignoring junk frames and non-members', async () => {
      annSocket.ws.send('this is not JSON');
      annSocket.ws.send(JSON.stringify({ type: 'unknown.kind' }));
      catSocket.ws.send(JSON.stringify({ type: 'typing', channel_id: privateId }));
      annSocket.ws.send(JSON.stringify({ type: 'typing', channel_id: privateId, thread_id: 'm-1' }));
      const typing = await bobSocket.next<Event>(isType('typing'));
      expect(typing).toEqual({
        type: 'typing',
        channel_id: privateId,
        data: { user_id: ann.id, thread_id: 'm-1' },
      });
      // The socket that sent junk is still served.
      annSocket.ws.send(JSON.stringify({ type: 'presence.ping' }));
      bobSocket.ws.send(JSON.stringify({ type: 'typing', channel_id: privateId }));
      await annSocket.next<Event>(isType('typing', (e) => e.data.user_id === bob.id));
      expect(
        annSocket.frames.some((f) => (f as Event).type === 'typing' && (f as Event).data.user_id === ann.id),
      ).toBe(false);
      expect(bobSocket.frames.filter((f) => (f as Event).type === 'typing')).toHaveLength(1);
    });
  });
});

describe.skipIf(!existsSync(SERVICE_BIN))('shutdown with live sockets', () => {
  it('exits cleanly on SIGTERM while realtime and slate sockets are open', async () => {
    const service = await startService();
    try {
      const { orgId, people } = await createWorkspace(service.baseUrl, [
        'ann@example.com',
        'bob@example.com',
      ]);
      const channel = await people[0].call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
        name: 'general',
        type: 'public',
      });
      const slate = await people[0].call<{ id: string }>(
        'POST',
        `/organizations/${orgId}/channels/${channel.id}/code-sessions`,
        { title: 'Notes' },
      );
      const ws = service.baseUrl.replace('http', 'ws');
      const sockets = [
        openSocket(`${ws}/api/v1/organizations/${orgId}/chat/ws?token=${people[0].token}`),
        openSocket(
          `${ws}/api/v1/organizations/${orgId}/code-sessions/${slate.id}/ws?token=${people[1].token}`,
        ),
      ];
      await Promise.all(sockets.map((s) => s.opened));
      const exited = new Promise((r) => service.process.once('exit', (code, signal) => r({ code, signal })));
      service.process.kill('SIGTERM');
      expect(await exited).toEqual({ code: 0, signal: null });
    } finally {
      await service.stop();
    }
  });
});
