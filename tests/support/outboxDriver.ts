// Shared by the outbox end-to-end tests: a build of the interface with the test hooks, a service that
// can be stopped, frozen and started again on the same port and data, and checks made through the
// service's own answers.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { startService, type RunningService } from './service';
import { freePort } from './shell';
import { createWorkspace, type Person } from './workspace';

// The interface with the test hooks, shared by the run or built for the file.
export { buildInterfaceWithHooks } from './webBuild';

/**
 * The local service serving the built interface on a fixed port and data directory, so that it can
 * go away and come back at the same origin (the page's storage is bound to it).
 */
export class RestartableService {
  private running: RunningService | null = null;
  private constructor(
    readonly port: number,
    readonly dataDir: string,
    private readonly webDir: string,
  ) {}

  static async start(webDir: string): Promise<RestartableService> {
    const service = new RestartableService(
      await freePort(),
      mkdtempSync(join(tmpdir(), 'zelto-svc-outbox-')),
      webDir,
    );
    await service.up();
    return service;
  }

  get baseUrl(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  async up(): Promise<void> {
    this.running = await startService({
      web: this.webDir,
      dataDir: this.dataDir,
      extraArgs: ['--listen', `127.0.0.1:${this.port}`],
    });
  }

  async down(): Promise<void> {
    await this.running?.stop({ keepData: true });
    this.running = null;
  }

  /** Stops the process without closing anything: requests already sent wait unanswered. */
  freeze(): void {
    this.running?.process.kill('SIGSTOP');
  }

  thaw(): void {
    this.running?.process.kill('SIGCONT');
  }

  log(): string {
    return this.running?.log() ?? '';
  }
}

export interface ChatFixture {
  orgId: string;
  channelId: string;
  writer: Person;
}

/** A workspace with one channel, and its writer signed in through the service. */
export async function chatFixture(baseUrl: string, email: string): Promise<ChatFixture> {
  const { orgId, people } = await createWorkspace(baseUrl, [email], `outbox-${Date.now().toString(36)}`);
  const writer = people[0]!;
  const channel = await writer.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
    name: `outbox-${Date.now().toString(36)}`,
    type: 'public',
    member_ids: [],
  });
  return { orgId, channelId: channel.id, writer };
}

/** Signs the page in the way the sign-in screen does, so that the refresh cookie is set too. */
export async function signInPage(page: Page, baseUrl: string, email: string): Promise<void> {
  const api = `${baseUrl}/api/v1`;
  const sent = await fetch(`${api}/auth/otp/send-login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email }),
  });
  if (!sent.ok) throw new Error(`send-login: ${sent.status}`);
  const mailbox = (await (await fetch(`${api}/dev/mailbox?email=${encodeURIComponent(email)}`)).json()) as {
    otp: string;
    purpose: string;
  }[];
  const otp = mailbox.filter((m) => m.purpose === 'login').at(-1)!.otp;
  const status = await page.evaluate(
    async ([code, address]) => {
      const res = await fetch('/api/v1/auth/otp/verify-login', {
        method: 'POST',
        credentials: 'include',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ email: address, otp: code }),
      });
      return res.status;
    },
    [otp, email] as const,
  );
  if (status !== 200) throw new Error(`verify-login in the page: ${status}`);
}

interface OutboxRow {
  body: string;
  status: string;
}

/** The page's outbox rows (from its offline database). */
export function outboxRows(page: Page): Promise<OutboxRow[]> {
  return page.evaluate(async () => {
    const hooks = (window as unknown as { __zeltoE2E?: { readOutbox(): Promise<OutboxRow[]> } }).__zeltoE2E;
    if (!hooks) return [];
    return (await hooks.readOutbox()).map((row) => ({ body: row.body, status: row.status }));
  });
}

/** Writes a message through the outbox, as the composer does. */
export function writeMessage(page: Page, chat: ChatFixture, body: string): Promise<string> {
  return page.evaluate(
    ([orgId, channelId, text]) =>
      (
        window as unknown as {
          __zeltoE2E: {
            enqueueMessage(a: { orgId: string; channelId: string; body: string }): Promise<string>;
          };
        }
      ).__zeltoE2E.enqueueMessage({ orgId, channelId, body: text }),
    [chat.orgId, chat.channelId, body] as const,
  );
}

/** The bodies of the channel's messages, oldest first, as the service has them. */
export async function bodiesOnService(chat: ChatFixture): Promise<string[]> {
  const page = await chat.writer.call<{ body: string }[]>(
    'GET',
    `/organizations/${chat.orgId}/channels/${chat.channelId}/messages?limit=100`,
  );
  return page.map((m) => m.body).reverse();
}
