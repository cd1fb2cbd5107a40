// Message actions and new-message notifications in a plain browser (Debian's Chromium) against the
// real local service, with two members side by side: reactions, edits and deletes another member
// sees, pins counted in the header, the attachment viewer by keyboard, and a page notification for a
// message that arrives while the window is not looked at.
//
// The interface is built once for this file with an empty API base URL and served by the service
// itself (--web), as in browser.test.ts.
import { mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { buildInterface } from '../support/webBuild';
import { REPO_ROOT, startService, type RunningService } from '../support/service';
import { createWorkspace, type Person } from '../support/workspace';

const SHOTS = join(REPO_ROOT, 'test-results', 'screens');
// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

let web: ReturnType<typeof buildInterface> | undefined;
let service: RunningService;
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  web = buildInterface();
  mkdirSync(SHOTS, { recursive: true });
  service = await startService({ web: web.dir, dev: true });
  browser = await launchChromium();
});

afterAll(async () => {
  for (const context of contexts) await context.close().catch(() => {});
  await browser?.close();
  await service?.stop();
  web?.remove();
});

/** Waits for a value in the page; generous because the machine is shared and slow at times. */
function poll<T>(probe: () => T | Promise<T>) {
  return expect.poll(probe, { timeout: 15_000, interval: 100 });
}

let teams = 0;
/** Two members of a fresh workspace with a conversation between them. */
async function team() {
  teams += 1;
  const { orgId, people } = await createWorkspace(
    service.baseUrl,
    [`ava${teams}@example.com`, `ben${teams}@example.com`],
    `actions-${teams}`,
  );
  const [ava, ben] = people as [Person, Person];
  await ava.call('PATCH', '/users/me', { full_name: 'Ava Stone' });
  await ben.call('PATCH', '/users/me', { full_name: 'Ben Hale' });
  const dm = await ava.call<{ id: string }>('POST', `/organizations/${orgId}/dms`, { member_ids: [ben.id] });
  const post = (person: Person, body: string) =>
    person.call<{ id: string }>('POST', `/organizations/${orgId}/channels/${dm.id}/messages`, {
      body,
      client_msg_id: crypto.randomUUID(),
    });
  return { orgId, ava, ben, dmId: dm.id, post };
}

/** A page signed in as `person`, open at `path`, with its realtime stream connected. */
async function openAs(person: Person, orgId: string, path: string, context?: BrowserContext): Promise<Page> {
  if (!context) {
    context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    contexts.push(context);
  }
  const page = await context.newPage();
  await page.goto(`${service.baseUrl}/login`);
  await page.evaluate((token) => localStorage.setItem('access_token', token), person.token);
  await page.goto(`${service.baseUrl}${path}`);
  // Online as soon as the page's realtime stream is open.
  await poll(async () =>
    (await person.call<string[]>('GET', `/organizations/${orgId}/chat/presence`)).includes(person.id),
  ).toBe(true);
  return page;
}

const row = (page: Page, messageId: string) => page.locator(`#message-${messageId}`);

/** Hovers the row and clicks a control of its toolbar. */
async function clickInToolbar(page: Page, messageId: string, label: string) {
  await row(page, messageId).hover();
  await page.getByRole('toolbar', { name: 'Message actions' }).getByRole('button', { name: label }).click();
}

async function chooseMoreAction(page: Page, messageId: string, item: string) {
  await clickInToolbar(page, messageId, 'More actions');
  await page.getByRole('menuitem', { name: item }).click();
}

describe('message actions in the browser', () => {
  it('adds the ✅ reaction with one click and takes it away with the next', async () => {
    const { orgId, ava, dmId, post } = await team();
    const message = await post(ava, 'Ship it?');
    const page = await openAs(ava, orgId, `/chat/${dmId}`);
    const pill = row(page, message.id).locator('[data-reaction="✅"]');

    await clickInToolbar(page, message.id, 'React ✅');
    await poll(() => pill.textContent()).toBe('1');
    expect(await pill.locator('img.emoji').getAttribute('alt')).toBe('✅');
    await page.screenshot({ path: join(SHOTS, 'message-toolbar.png') });
    await clickInToolbar(page, message.id, 'React ✅');
    await poll(() => pill.count()).toBe(0);
    // The service agrees once its events have settled.
    await poll(async () => {
      const page1 = await ava.call<{ id: string; reactions: unknown[] }[]>(
        'GET',
        `/organizations/${orgId}/channels/${dmId}/messages`,
      );
      return page1.find((m) => m.id === message.id)?.reactions.length;
    }).toBe(0);
  });

  it('edits and deletes the user’s own message, and the other member sees both', async () => {
    const { orgId, ava, ben, dmId, post } = await team();
    const message = await post(ava, 'Meet at 3');
    const bens = await openAs(ben, orgId, `/chat/${dmId}`);
    const avas = await openAs(ava, orgId, `/chat/${dmId}`);
    await poll(() => row(bens, message.id).textContent()).toContain('Meet at 3');

    await chooseMoreAction(avas, message.id, 'Edit message');
    const editor = row(avas, message.id).getByRole('textbox');
    await poll(() =>
      editor.evaluate((el) => el === document.activeElement || el.contains(document.activeElement)),
    ).toBe(true);
    await avas.keyboard.press('Control+A');
    await avas.keyboard.type('Meet at 4');
    await avas.keyboard.press('Enter');
    await poll(() => row(avas, message.id).getByRole('textbox').count()).toBe(0);
    await poll(() => row(bens, message.id).textContent()).toMatch(/Meet at 4\s*\(edited\)/);

    await chooseMoreAction(avas, message.id, 'Delete message');
    const dialog = avas.getByRole('alertdialog', { name: 'Delete message' });
    await poll(() => dialog.textContent()).toContain(
      "This message will be permanently deleted for everyone. This can't be undone.",
    );
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await poll(() => row(avas, message.id).count()).toBe(0);
    await poll(() => row(bens, message.id).count()).toBe(0);
  });

  it('pins a message: the toast, the pin mark and the count in the header; unpinning takes them away', async () => {
    const { orgId, ava, dmId, post } = await team();
    const message = await post(ava, 'The plan');
    const page = await openAs(ava, orgId, `/chat/${dmId}`);
    const pinned = page.getByRole('button', { name: 'Pinned messages' });
    await poll(() => pinned.textContent()).toBe('');

    await clickInToolbar(page, message.id, 'Pin to channel');
    await poll(() => page.getByText('Pinned to channel.').isVisible()).toBe(true);
    await poll(() => pinned.textContent()).toBe('1');
    await poll(() => row(page, message.id).getByText('Pinned', { exact: true }).isVisible()).toBe(true);

    await chooseMoreAction(page, message.id, 'Unpin from channel');
    await poll(() => page.getByText('Unpinned.').isVisible()).toBe(true);
    await poll(() => pinned.textContent()).toBe('');
  });

  it('steps through the attachments by keyboard in the viewer', async () => {
    const { orgId, ava, dmId, post } = await team();
    const message = await post(ava, 'Files');
    for (const [name, type, bytes] of [
      ['one.png', 'image/png', PNG],
      ['two.png', 'image/png', PNG],
      ['notes.txt', 'text/plain', Buffer.from('notes')],
    ] as const) {
      const form = new FormData();
      form.append('file', new Blob([bytes], { type }), name);
      const res = await fetch(
        `${service.baseUrl}/api/v1/organizations/${orgId}/channels/${dmId}/messages/${message.id}/attachments`,
        { method: 'POST', headers: { authorization: `Bearer ${ava.token}` }, body: form },
      );
      expect(res.status).toBeLessThan(300);
    }
    const page = await openAs(ava, orgId, `/chat/${dmId}`);
    await row(page, message.id).getByTitle('notes.txt').click();
    const viewer = page.getByRole('dialog');
    const position = viewer.getByTestId('viewer-position');
    await poll(() => position.textContent()).toBe('3 / 3');
    await poll(() => viewer.getByText('No preview available — click to open').isVisible()).toBe(true);

    await page.keyboard.press('ArrowRight');
    await poll(() => position.textContent()).toBe('1 / 3');
    await poll(() => page.getByRole('dialog', { name: 'one.png' }).isVisible()).toBe(true);
    for (let i = 0; i < 3; i += 1) await viewer.getByRole('button', { name: 'Zoom in' }).click();
    await poll(() => viewer.getByTestId('viewer-zoom').textContent()).toBe('250%');
    await page.screenshot({ path: join(SHOTS, 'attachment-viewer.png') });
    // Up to 400 %: the focused "Zoom in" turns disabled, and the browser would drop the focus.
    const zoomIn = viewer.getByRole('button', { name: 'Zoom in' });
    for (let i = 0; i < 3; i += 1) await zoomIn.click();
    await poll(() => viewer.getByTestId('viewer-zoom').textContent()).toBe('400%');
    expect(await zoomIn.isDisabled()).toBe(true);
    await poll(() =>
      page.evaluate(() => {
        const active = document.activeElement;
        return !!active?.closest('[role="dialog"]') && !(active as HTMLButtonElement).disabled;
      }),
    ).toBe(true);
    await page.keyboard.press('ArrowLeft');
    await poll(() => page.getByRole('dialog', { name: 'notes.txt' }).isVisible()).toBe(true);

    // The file is fetched with the token in the header and saved from a local copy: no address with
    // the token goes to the browser's downloads.
    const fetched: { url: string; authorization?: string }[] = [];
    page.on('request', (request) => {
      if (request.url().includes('/api/v1/attachments/')) {
        fetched.push({ url: request.url(), authorization: request.headers().authorization });
      }
    });
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      viewer.getByRole('button', { name: /No preview available — click to open/ }).click(),
    ]);
    expect(download.suggestedFilename()).toBe('notes.txt');
    expect(download.url()).toMatch(/^blob:/);
    expect(readFileSync(await download.path(), 'utf8')).toBe('notes');
    expect(fetched).toHaveLength(1);
    expect(fetched[0]!.url).not.toContain('token=');
    expect(fetched[0]!.authorization).toBe(`Bearer ${ava.token}`);

    await page.keyboard.press('Escape');
    await poll(() => page.getByRole('dialog').count()).toBe(0);
  });

  it('draws a picture from another server as a link and never fetches it', async () => {
    // Another server on this machine (another port is another origin), counting who asks it.
    const asked: string[] = [];
    const tracker = createServer((req, res) => {
      asked.push(req.url ?? '');
      res.writeHead(200, { 'content-type': 'image/png' }).end(PNG);
    });
    await new Promise<void>((resolve) => tracker.listen(0, '127.0.0.1', resolve));
    try {
      const { port } = tracker.address() as AddressInfo;
      const pixel = `http://127.0.0.1:${port}/pixel.png?reader=ben`;
      const { orgId, ava, ben, dmId, post } = await team();
      const message = await post(ava, `Look ![the chart](${pixel})`);
      const page = await openAs(ben, orgId, `/chat/${dmId}`);
      const link = row(page, message.id).getByRole('link', { name: 'the chart' });
      await poll(() => link.getAttribute('href')).toBe(pixel);
      expect(await row(page, message.id).locator('.message-body img').count()).toBe(0);
      expect(asked).toEqual([]);
    } finally {
      await new Promise((resolve) => tracker.close(resolve));
    }
  });
});

describe('new-message notifications in the browser', () => {
  it('raises a page notification for the other member’s message only while the window is not looked at', async () => {
    const { orgId, ava, ben, dmId, post } = await team();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    contexts.push(context);
    await context.grantPermissions(['notifications'], { origin: service.baseUrl });
    // Record what the page shows, then let the real notification go ahead.
    await context.addInitScript(() => {
      const Real = window.Notification;
      const shown: { title: string; body?: string; tag?: string }[] = [];
      (window as unknown as { shownNotifications: typeof shown }).shownNotifications = shown;
      window.Notification = class extends Real {
        constructor(title: string, options?: NotificationOptions) {
          shown.push({ title, body: options?.body, tag: options?.tag });
          super(title, options);
        }
      };
    });
    const bens = await openAs(ben, orgId, `/chat/${dmId}`, context);
    const shown = () =>
      bens.evaluate(() => (window as unknown as { shownNotifications: unknown[] }).shownNotifications);

    // Focused and visible, on this very conversation: the timeline is enough.
    const seen = await post(ava, 'Are you there?');
    await poll(() => row(bens, seen.id).count()).toBe(1);
    expect(await shown()).toEqual([]);

    // The window loses the focus: the next message is announced.
    await bens.evaluate(() => window.dispatchEvent(new Event('blur')));
    const missed = await post(ava, 'Ping **me** when you see [this](https://example.com)');
    await poll(() => row(bens, missed.id).count()).toBe(1);
    await poll(shown).toEqual([
      { title: 'Ava Stone · Direct message', body: 'Ping me when you see this', tag: dmId },
    ]);
  });
});
