// The bell and the account menu in a plain browser (Debian's Chromium) against the real local
// service: statuses and profiles another member sees, preferences that survive a reload, a
// notification that leads to its message, and signing out that leaves nothing behind.
//
// The interface is built once for this file with an empty API base URL and served by the service
// itself (--web), as in browser.test.ts.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { buildInterface } from '../support/webBuild';
import { REPO_ROOT, startService, type RunningService } from '../support/service';
import { createWorkspace, type Person } from '../support/workspace';

const SHOTS = join(REPO_ROOT, 'test-results', 'screens');
// A 1×1 PNG: the service accepts only real image bytes as an avatar.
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

const pathOf = (page: Page) => new URL(page.url()).pathname + new URL(page.url()).search;

let teams = 0;
/** Two members of a fresh workspace with a conversation between them. */
async function team() {
  teams += 1;
  const { orgId, people } = await createWorkspace(
    service.baseUrl,
    [`ava${teams}@example.com`, `ben${teams}@example.com`],
    `team-${teams}`,
  );
  const [ava, ben] = people as [Person, Person];
  await ava.call('PATCH', '/users/me', { full_name: 'Ava Stone' });
  await ben.call('PATCH', '/users/me', { full_name: 'Ben Hale' });
  const dm = await ava.call<{ id: string }>('POST', `/organizations/${orgId}/dms`, { member_ids: [ben.id] });
  return { orgId, ava, ben, dmId: dm.id };
}

/** A page signed in as `person` (its token in the page's storage), open at `path`. */
async function openAs(person: Person, path: string): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  contexts.push(context);
  const page = await context.newPage();
  await page.goto(`${service.baseUrl}/login`);
  await page.evaluate((token) => localStorage.setItem('access_token', token), person.token);
  await page.goto(`${service.baseUrl}${path}`);
  await poll(() => page.getByRole('button', { name: 'Account menu' }).isVisible()).toBe(true);
  return page;
}

async function chooseFromAccountMenu(page: Page, item: string) {
  // The composer's editor loads late and takes focus, which closes a menu opened just before it: open
  // the menu once the editor is there.
  await poll(() => page.locator('main [role="textbox"]').count()).toBeGreaterThan(0);
  await page.getByRole('button', { name: 'Account menu' }).click();
  await page.getByRole('menuitem', { name: item }).click();
}

const conversationRow = (page: Page, dmId: string) => page.locator(`aside a[href="/chat/${dmId}"]`);

describe('notification centre and settings in the browser', () => {
  it('sets and clears a status that another member sees live', async () => {
    const { ava, ben, dmId } = await team();
    const bens = await openAs(ben, `/chat/${dmId}`);
    const avas = await openAs(ava, `/chat/${dmId}`);

    await chooseFromAccountMenu(avas, 'Set a status');
    const dialog = avas.getByRole('dialog');
    await poll(() => dialog.getByText("Let your team know what you're up to.").isVisible()).toBe(true);
    await dialog.getByRole('button', { name: 'In a meeting' }).click();
    await avas.screenshot({ path: join(SHOTS, 'status-dialog.png') });
    await dialog.getByRole('button', { name: 'Save' }).click();
    await poll(() => avas.getByText('Status updated.').isVisible()).toBe(true);

    // Ben sees it at once in the sidebar row and the header of their conversation, and in the profile.
    await poll(() => conversationRow(bens, dmId).getByLabel('In a meeting').isVisible()).toBe(true);
    const title = bens.locator('header').getByRole('button', { name: /Ava Stone/ });
    // Status emoji are drawn as images.
    await poll(() => title.getByAltText('💬').isVisible()).toBe(true);
    await title.click();
    await poll(() => bens.getByTestId('status-line').textContent()).toBe('In a meeting');
    await poll(() => bens.getByTestId('status-line').getByAltText('💬').isVisible()).toBe(true);
    // Ava's own menu shows it too.
    await avas.getByRole('button', { name: 'Account menu' }).click();
    await poll(() => avas.getByRole('menu').getByTestId('status-line').textContent()).toBe('In a meeting');
    await poll(() => avas.getByRole('menu').getByTestId('status-line').getByAltText('💬').isVisible()).toBe(
      true,
    );
    await avas.screenshot({ path: join(SHOTS, 'account-menu.png') });
    await avas.getByRole('menuitem', { name: 'Set a status' }).click();
    await poll(() => avas.getByRole('textbox', { name: 'Status' }).inputValue()).toBe('In a meeting');
    await avas.getByRole('button', { name: 'Clear status' }).click();
    await poll(() => avas.getByRole('dialog').count()).toBe(0);

    await poll(() => conversationRow(bens, dmId).getByAltText('💬').count()).toBe(0);
    await poll(() => bens.getByTestId('status-line').count()).toBe(0);
  });

  it('changes the full name and the picture, and another member sees them', async () => {
    const { ava, ben, dmId } = await team();
    const avas = await openAs(ava, `/chat/${dmId}`);
    await chooseFromAccountMenu(avas, 'Edit profile');
    const dialog = avas.getByRole('dialog');
    await poll(() => dialog.getByLabel('Full name').inputValue()).toBe('Ava Stone');
    await dialog
      .getByTestId('avatar-file')
      .setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: PNG });
    await poll(() => avas.getByText('Avatar updated.').isVisible()).toBe(true);
    await dialog.getByLabel('Full name').fill('Zoe Quinn');
    await dialog.getByLabel('Title').fill('   ');
    await avas.screenshot({ path: join(SHOTS, 'profile-dialog.png') });
    await dialog.getByRole('button', { name: 'Save' }).click();
    await poll(() => avas.getByText('Profile updated.').isVisible()).toBe(true);
    await poll(() => avas.getByRole('button', { name: 'Account menu' }).locator('img').count()).toBe(1);
    const me = await ava.call<{ full_name: string; title: string | null; image: string | null }>(
      'GET',
      '/users/me',
    );
    expect(me).toMatchObject({ full_name: 'Zoe Quinn', title: null });
    expect(me.image).toMatch(/^\/api\/v1\/images\//);

    const bens = await openAs(ben, `/chat/${dmId}`);
    await poll(() => conversationRow(bens, dmId).textContent()).toContain('Zoe');
    const title = bens.locator('header').getByRole('button', { name: /Zoe Quinn/ });
    // This build's API base is the page's own origin, so picture paths stay relative.
    await poll(() => title.locator('img').getAttribute('src')).toBe(me.image);
  });

  it('keeps the notification sound and the zoom across a reload', async () => {
    const { ava, dmId } = await team();
    const page = await openAs(ava, `/chat/${dmId}`);
    await chooseFromAccountMenu(page, 'Preferences');
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('combobox', { name: 'Notification sound' }).click();
    await page.getByRole('option', { name: 'Knock' }).click();
    await dialog.getByRole('button', { name: 'Zoom in' }).click();
    await dialog.getByRole('button', { name: 'Zoom in' }).click();
    await poll(() => dialog.getByRole('button', { name: 'Reset zoom' }).textContent()).toBe('120%');
    expect(await dialog.getByText('Desktop').count()).toBe(0);
    await page.screenshot({ path: join(SHOTS, 'preferences.png') });

    await page.reload();
    await poll(() => page.getByRole('button', { name: 'Account menu' }).isVisible()).toBe(true);
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).fontSize)).toBe('19.2px');
    await chooseFromAccountMenu(page, 'Preferences');
    await poll(() => page.getByRole('combobox', { name: 'Notification sound' }).textContent()).toBe('Knock');
    expect(await page.getByRole('button', { name: 'Reset zoom' }).textContent()).toBe('120%');
    await page.getByRole('button', { name: 'Reset zoom' }).click();
    expect(await page.evaluate(() => localStorage.getItem('chat_zoom'))).toBe('1');
  });

  it('marks a notification read from the bell and lands on its message', async () => {
    const { orgId, ava, ben, dmId } = await team();
    const general = await ava.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
      name: 'lobby',
      type: 'public',
    });
    const page = await openAs(ava, `/chat/${general.id}`);
    const sent = await ben.call<{ id: string }>('POST', `/organizations/${orgId}/channels/${dmId}/messages`, {
      body: 'Have you seen the figures?',
      client_msg_id: 'e2e-bell-1',
    });
    const bell = page.getByRole('button', { name: 'Notifications' });
    // The bell polls every 30 s; a reload shows the new entry at once.
    await page.reload();
    await poll(() => bell.textContent()).toBe('1');
    await bell.click();
    await poll(() => page.getByRole('button', { name: /Have you seen the figures\?/ }).isVisible()).toBe(
      true,
    );
    await page.screenshot({ path: join(SHOTS, 'notifications.png') });
    await page.getByRole('button', { name: /Have you seen the figures\?/ }).click();

    await poll(() => pathOf(page)).toBe(`/chat/${dmId}?m=${sent.id}`);
    await poll(() => page.locator(`[data-message-id="${sent.id}"]`).isVisible()).toBe(true);
    await poll(() => bell.textContent()).toBe('');
    const list = await ava.call<{ read_at: string | null }[]>('GET', '/users/me/notifications');
    expect(list.map((n) => !!n.read_at)).toEqual([true]);
  });

  it('logs out to "/login" and leaves no offline data behind', async () => {
    const { ava, dmId } = await team();
    const page = await openAs(ava, `/chat/${dmId}`);
    const rows = () =>
      page.evaluate(async () => {
        const db = await new Promise<IDBDatabase>((resolve, reject) => {
          const open = indexedDB.open('zelto-chat');
          open.onsuccess = () => resolve(open.result);
          open.onerror = () => reject(open.error);
        });
        const names = [...db.objectStoreNames];
        let total = 0;
        for (const name of names) {
          total += await new Promise<number>((resolve) => {
            const count = db.transaction(name).objectStore(name).count();
            count.onsuccess = () => resolve(count.result);
          });
        }
        db.close();
        return total;
      });
    await poll(rows).toBeGreaterThan(0);

    await chooseFromAccountMenu(page, 'Log out');
    await poll(() => pathOf(page)).toBe('/login');
    await poll(rows).toBe(0);
    expect(
      await page.evaluate(() =>
        ['access_token', 'auth_token', 'user_data'].map((k) => localStorage.getItem(k)),
      ),
    ).toEqual([null, null, null]);
    // The service session has ended too: a restore from the cookie fails after a reload.
    await page.reload();
    await poll(() => page.getByRole('heading', { name: 'Sign in to Zelto Chat' }).isVisible()).toBe(true);
  });
});
