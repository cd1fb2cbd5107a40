// Web Push as the service sends it, checked by an independent peer: a local push endpoint takes
// what the service posts, decrypts it with the http_ece package and the subscription's private key,
// and verifies the VAPID token with the service's public key.
import { createECDH, createPublicKey, randomBytes, verify, type ECDH } from 'node:crypto';
import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import { decrypt } from 'http_ece';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { signInWithMailbox, startService, type RunningService } from '../support/service';
import { until } from '../support/wait';
import { createWorkspace, type Person } from '../support/workspace';

interface Delivery {
  path: string;
  headers: IncomingHttpHeaders;
  body: Buffer;
  /** Settles once the service has closed the connection, that is, once it took in the answer. */
  closed: Promise<void>;
}

/** A push service on the loopback address: answers 201, or 410 under "/gone/". */
async function startPushEndpoint() {
  const deliveries: Delivery[] = [];
  const server: Server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    const closed = new Promise<void>((resolve) => req.socket.once('close', () => resolve()));
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      deliveries.push({ path: req.url!, headers: req.headers, body: Buffer.concat(chunks), closed });
      res.writeHead(req.url!.startsWith('/gone/') ? 410 : 201).end();
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as { port: number };
  return { origin: `http://127.0.0.1:${port}`, deliveries, server };
}

/** A browser's side of a subscription: its key pair and authentication secret. */
function browserSubscription(endpoint: string) {
  const key = createECDH('prime256v1');
  key.generateKeys();
  const auth = randomBytes(16);
  return {
    key,
    auth,
    info: { endpoint, keys: { p256dh: key.getPublicKey('base64url'), auth: auth.toString('base64url') } },
  };
}

/** Checks an ES256 JWT against a P-256 public key given as its uncompressed point (base64url). */
function verifyJwt(token: string, publicKey: string): Record<string, unknown> {
  const [header, claims, signature] = token.split('.');
  expect(JSON.parse(Buffer.from(header!, 'base64url').toString())).toEqual({ typ: 'JWT', alg: 'ES256' });
  const point = Buffer.from(publicKey, 'base64url');
  const key = createPublicKey({
    key: {
      kty: 'EC',
      crv: 'P-256',
      x: point.subarray(1, 33).toString('base64url'),
      y: point.subarray(33).toString('base64url'),
    },
    format: 'jwk',
  });
  const signed = verify(
    'sha256',
    Buffer.from(`${header}.${claims}`),
    { key, dsaEncoding: 'ieee-p1363' },
    Buffer.from(signature!, 'base64url'),
  );
  expect(signed).toBe(true);
  return JSON.parse(Buffer.from(claims!, 'base64url').toString()) as Record<string, unknown>;
}

function decryptFor(delivery: Delivery, key: ECDH, auth: Buffer): unknown {
  return JSON.parse(
    decrypt(delivery.body, { version: 'aes128gcm', privateKey: key, authSecret: auth }).toString(),
  );
}

describe('Web Push delivery', () => {
  let svc: RunningService;
  let push: Awaited<ReturnType<typeof startPushEndpoint>>;
  let ann: Person;
  let bob: Person;
  let dm: { id: string };
  let orgId: string;

  beforeAll(async () => {
    svc = await startService({ dev: true, pushAllowLoopback: true });
    push = await startPushEndpoint();
    const ws = await createWorkspace(svc.baseUrl, ['ann@example.com', 'bob@example.com']);
    orgId = ws.orgId;
    [ann, bob] = ws.people as [Person, Person];
    dm = await ann.call<{ id: string }>('POST', `/organizations/${orgId}/dms`, { member_ids: [bob.id] });
  });

  afterAll(async () => {
    await svc?.stop();
    await new Promise((r) => push?.server.close(r));
  });

  const sendDm = (body: string) =>
    ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels/${dm.id}/messages`, {
      body,
      parent_message_id: null,
      client_msg_id: null,
    });

  it('posts each notification encrypted to every subscription, signed with the service key, and forgets gone ones', async () => {
    const live = browserSubscription(`${push.origin}/live/abc?token=1`);
    const gone = browserSubscription(`${push.origin}/gone/def`);
    await bob.call('POST', '/users/me/push-subscriptions', live.info);
    await bob.call('POST', '/users/me/push-subscriptions', gone.info);
    const { public_key: vapidKey } = await bob.call<{ public_key: string }>('GET', '/push/vapid-public-key');

    const sent = await sendDm('Lunch at noon? Bring the *docs*');
    await until('both deliveries', () => (push.deliveries.length >= 2 ? true : undefined));
    const toLive = push.deliveries.find((d) => d.path === '/live/abc?token=1')!;
    const toGone = push.deliveries.find((d) => d.path === '/gone/def')!;

    expect(toLive.headers).toMatchObject({
      'content-encoding': 'aes128gcm',
      'content-type': 'application/octet-stream',
      ttl: '86400',
    });
    const authorization = toLive.headers.authorization!.match(/^vapid t=([^,\s]+), k=([A-Za-z0-9_-]+)$/);
    expect(authorization?.[2]).toBe(vapidKey);
    const claims = verifyJwt(authorization![1]!, vapidKey);
    const now = Date.now() / 1000;
    expect(claims).toMatchObject({ aud: push.origin, sub: expect.stringMatching(/^(mailto:|https:)/) });
    expect(claims.exp).toBeGreaterThan(now);
    expect(claims.exp).toBeLessThanOrEqual(now + 24 * 3600);

    // What arrives is the stored notification, readable only with each subscription's own keys.
    const [stored] = await bob.call<{ title: string; body: string; payload: unknown }[]>(
      'GET',
      '/users/me/notifications',
    );
    const expected = {
      title: stored!.title,
      body: stored!.body,
      payload: { channel_id: dm.id, message_id: sent.id },
    };
    expect(stored!.title).toMatch(/^New message from /);
    expect(decryptFor(toLive, live.key, live.auth)).toEqual(expected);
    expect(decryptFor(toGone, gone.key, gone.auth)).toEqual(expected);
    expect(() => decryptFor(toLive, gone.key, gone.auth)).toThrow();

    // The endpoint that answered 410 is dropped: the next message reaches the live one only.
    await toGone.closed;
    await sendDm('Still there?');
    await until('the second delivery', () =>
      push.deliveries.filter((d) => d.path.startsWith('/live/')).length >= 2 ? true : undefined,
    );
    expect(push.deliveries.filter((d) => d.path.startsWith('/gone/'))).toHaveLength(1);
  });

  it('sends nothing more to a browser whose session signed out', async () => {
    // Bob's second browser subscribes, then signs out.
    const { access_token } = await signInWithMailbox(svc.baseUrl, bob.email);
    const asSecond = (method: string, path: string, body?: unknown) =>
      fetch(`${svc.baseUrl}/api/v1${path}`, {
        method,
        headers: { authorization: `Bearer ${access_token}`, 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    const second = browserSubscription(`${push.origin}/signed-out/ghi`);
    expect((await asSecond('POST', '/users/me/push-subscriptions', second.info)).status).toBe(201);
    expect((await asSecond('POST', '/auth/logout', {})).status).toBe(200);

    const live = () => push.deliveries.filter((d) => d.path.startsWith('/live/')).length;
    const before = live();
    await sendDm('Are you around?');
    await sendDm('Never mind.');
    await until('both messages at the live subscription', () => (live() >= before + 2 ? true : undefined));
    expect(push.deliveries.filter((d) => d.path.startsWith('/signed-out/'))).toHaveLength(0);
  });
});
