// The desktop shell's system services end to end: page notifications reaching the desktop's
// notification service (a stand-in on the test's session bus), start at login, and links handed
// to the default handler (a stand-in that records what it was given).
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { REPO_ROOT } from '../support/service';
import {
  SHELL_BIN,
  closeApp,
  invoke,
  launchApp,
  openedAddresses,
  startSession,
  stop,
  type RunningApp,
  type Session,
} from '../support/shell';
import { until } from '../support/wait';

const FAKE_NOTIFICATIONS = join(REPO_ROOT, 'build/bin/zelto-fake-notifications');

interface Received {
  app_name: string;
  summary: string;
  body: string;
  actions: string[];
  hints: Record<string, unknown>;
}

/** The stand-in notification service, with what it has received so far. */
async function startNotificationService(session: Session) {
  const child = spawn(FAKE_NOTIFICATIONS, [], { env: session.env, stdio: ['ignore', 'pipe', 'inherit'] });
  const received: Received[] = [];
  let ready = false;
  let buffered = '';
  child.stdout!.on('data', (chunk: Buffer) => {
    buffered += chunk.toString();
    const lines = buffered.split('\n');
    buffered = lines.pop()!;
    for (const line of lines) {
      const message = JSON.parse(line) as Received & { ready?: boolean };
      if (message.ready) ready = true;
      else received.push(message);
    }
  });
  await until('the notification service', () => {
    if (child.exitCode !== null) throw new Error(`zelto-fake-notifications exited (${child.exitCode})`);
    return ready ? true : undefined;
  });
  return { child, received };
}

describe('desktop shell services', () => {
  let session: Session;
  let app: RunningApp;
  let notifications: { child: ChildProcess; received: Received[] };

  beforeAll(async () => {
    for (const bin of [SHELL_BIN, FAKE_NOTIFICATIONS])
      if (!existsSync(bin)) throw new Error(`${bin} is missing: build it with \`make build\``);
    session = await startSession();
    notifications = await startNotificationService(session);
    app = await launchApp(session);
  });

  afterAll(async () => {
    if (app) await closeApp(app);
    if (notifications) await stop(notifications.child);
    for (const helper of session?.helpers.reverse() ?? []) await stop(helper);
    if (session) rmSync(session.home, { recursive: true, force: true });
  });

  it('turns page notifications into desktop notifications, granted without asking', async () => {
    const { page } = app;
    // The first permission check answers granted without any prompt of the app's own.
    await page.waitForFunction(() => Notification.permission === 'granted');
    const page1 = await page.evaluate(async () => {
      let assignment = '';
      try {
        (Notification as unknown as { permission: string }).permission = 'denied';
      } catch (error) {
        assignment = (error as Error).message;
      }
      const requested = await Notification.requestPermission();
      const options = { body: 'Lunch at <b>noon</b> & then "docs"', extra: { channelId: 'c1' } };
      new Notification('Ada · #general', options);
      new Notification('Only a title');
      return { assignment, requested, frozen: Object.isFrozen(options), permission: Notification.permission };
    });
    expect(page1).toEqual({
      assignment: 'Readonly property',
      requested: 'granted',
      frozen: true,
      permission: 'granted',
    });

    await until('both notifications', () => (notifications.received.length >= 2 ? true : undefined));
    const [first, second] = notifications.received;
    expect(first).toMatchObject({
      app_name: 'Zelto Chat',
      summary: 'Ada · #general',
      // The service reads markup, so the message text is escaped to show as written.
      body: 'Lunch at &lt;b&gt;noon&lt;/b&gt; &amp; then &quot;docs&quot;',
      actions: [],
      hints: {
        'desktop-entry': 'zelto-chat',
        'suppress-sound': true,
        'image-data': { width: 32, height: 32, channels: 4, complete: true },
      },
    });
    expect(second).toMatchObject({ summary: 'Only a title', body: '' });

    // Only the three commands exist: the activation listener the interface asks for is unknown.
    for (const command of ['register_listener', 'registerListener'])
      expect(
        await invoke(page, `plugin:notification|${command}`, { event: 'actionPerformed', handler: 1 }),
      ).toEqual(['error', `Command plugin:notification|${command} not found`]);
    expect(await invoke(page, 'plugin:notification|notify', { options: { body: 'no title' } })).toEqual([
      'error',
      'invalid args `title` for command `plugin:notification|notify`: command requires key title',
    ]);

    // Without a notification service the command answers an error the page can ignore.
    await stop(notifications.child);
    const [outcome, text] = await invoke(page, 'plugin:notification|notify', {
      options: { title: 'Nobody' },
    });
    expect(outcome).toBe('error');
    expect(text).toMatch(/^the notification could not be shown: /);
  });

  it('starts at login exactly while enabled', async () => {
    const { page } = app;
    const entry = join(session.env.XDG_CONFIG_HOME!, 'autostart', 'Zelto Chat.desktop');
    expect(await invoke(page, 'plugin:autostart|is_enabled')).toEqual(['ok', false]);
    expect(await invoke(page, 'plugin:autostart|enable')).toEqual(['ok', null]);
    expect(readFileSync(entry, 'utf8')).toContain(`\nExec="${realpathSync(SHELL_BIN)}"\n`);
    expect(await invoke(page, 'plugin:autostart|is_enabled')).toEqual(['ok', true]);
    expect(await invoke(page, 'plugin:autostart|disable')).toEqual(['ok', null]);
    expect(existsSync(entry)).toBe(false);
    expect(await invoke(page, 'plugin:autostart|is_enabled')).toEqual(['ok', false]);
  });

  it('hands links of new tabs to the default handler and stays on its page', async () => {
    const { page } = app;
    const before = page.url();
    // Clicks a link and answers whether the shell took it from the page.
    const clickLink = (
      href: string,
      target: string,
      modifiers: { ctrlKey?: boolean; metaKey?: boolean } = {},
    ) =>
      page.evaluate(
        ([h, t, m]) => {
          const a = document.createElement('a');
          a.href = h;
          a.target = t;
          a.textContent = 'link';
          document.body.append(a);
          let taken = false;
          const settle = (event: Event) => {
            taken = event.defaultPrevented;
            event.preventDefault(); // whatever the shell left alone goes no further in this test
          };
          window.addEventListener('click', settle, { once: true });
          a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...m }));
          a.remove();
          return taken;
        },
        [href, target, modifiers] as const,
      );

    expect(await clickLink('https://example.com/docs?page=2', '_blank')).toBe(true);
    expect(await clickLink('mailto:ada@example.com', '_blank')).toBe(true);
    expect(await clickLink('https://example.com/plain', '', { ctrlKey: true })).toBe(true);
    expect(await clickLink('https://example.com/plain', '')).toBe(false);
    expect(await clickLink('https://example.com/command', '_blank', { metaKey: true })).toBe(false);
    expect(await clickLink('zelto://app/chat', '_blank')).toBe(false);

    await until('the default handler', () => (openedAddresses(session).length >= 3 ? true : undefined));
    expect(openedAddresses(session).sort()).toEqual(
      ['https://example.com/docs?page=2', 'mailto:ada@example.com', 'https://example.com/plain'].sort(),
    );
    expect(page.url()).toBe(before);
  });

  it('hands the address of a new window over without loading it', async () => {
    const { page } = app;
    const before = page.url();
    const requests: string[] = [];
    const server = createServer((request, response) => {
      requests.push(request.url ?? '');
      response.end('loaded');
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
      // From script, and the way the app itself opens a page outside (no opener, no referrer).
      const urls = [`${origin}/never`, `${origin}/never-noopener`];
      await page.evaluate(([plain, noopener]) => {
        window.open(plain);
        window.open(noopener, '_blank', 'noopener,noreferrer');
      }, urls);
      await until('the default handler', () =>
        urls.every((url) => openedAddresses(session).includes(url)) ? true : undefined,
      );
      // Loading it would have sent the app's cookies and storage to the address, and run its script.
      expect(requests).toEqual([]);
      expect(page.url()).toBe(before);
    } finally {
      server.closeAllConnections();
      server.close();
    }
  });

  it('refuses addresses outside the opener scope and opens nothing', async () => {
    const { page } = app;
    const opened = openedAddresses(session).length;
    for (const url of [
      'file:///etc/passwd',
      'javascript:alert(1)',
      'zelto://app/index.html',
      'smb://host/share',
    ])
      expect(await invoke(page, 'plugin:opener|open_url', { url })).toEqual([
        'error',
        `Not allowed to open url ${url}`,
      ]);
    expect(
      await invoke(page, 'plugin:opener|open_url', { url: 'https://example.com/', with: 'xterm' }),
    ).toEqual(['error', 'opening an address with a named program is not supported']);
    // A permitted address, sent after the refused ones, is the only one to arrive.
    expect(await invoke(page, 'plugin:opener|open_url', { url: 'tel:+15550100' })).toEqual(['ok', null]);
    expect(openedAddresses(session).slice(opened)).toEqual(['tel:+15550100']);
  });
});
