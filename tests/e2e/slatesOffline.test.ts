// Slates kept on the device, end to end: the built interface in Debian's Chromium against the real
// local service. Ann edits a slate while the service is stopped, reloads the app (its files come from
// a relay in front of the service, as the desktop app's come from its asset table, so the reload does
// not need the service),
// finds her text again, and Bob sees it once the service is back; signing out leaves no copy.
import { rmSync } from 'node:fs';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { OFFLINE_KEPT_TEXT } from '../../slates/slateRules';
import { startAppRelay, type AppRelay } from '../support/appRelay';
import { launchChromium } from '../support/browser';
import { startService, type RunningService } from '../support/service';
import { buildInterface } from '../support/webBuild';
import { createWorkspace, type Person } from '../support/workspace';

let web: ReturnType<typeof buildInterface> | undefined;
let service: RunningService;
let relay: AppRelay;
let dataDir: string;
let browser: Browser;
let orgId: string;
let channelId: string;
let ann: Person;
let bob: Person;

beforeAll(async () => {
  web = buildInterface();
  service = await startService({ web: web.dir });
  dataDir = service.dataDir;
  ({
    orgId,
    people: [ann, bob],
  } = await createWorkspace(service.baseUrl, ['ann@example.com', 'bob@example.com']));
  ({ id: channelId } = await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
    name: 'notes',
    type: 'private',
    member_ids: [bob.id],
  }));
  relay = await startAppRelay(web.dir, () => service.port);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await relay?.close();
  await service?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  web?.remove();
});

function poll<T>(probe: () => T | Promise<T>, message?: string) {
  return expect.poll(probe, { timeout: 45_000, interval: 100, message });
}

async function openChannel(person: Person, origin = service.baseUrl): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(`${origin}/login`);
  await page.evaluate((token) => localStorage.setItem('access_token', token), person.token);
  await page.goto(`${origin}/chat/${channelId}`);
  await poll(() => page.getByRole('tab', { name: 'Messages' }).isVisible()).toBe(true);
  return page;
}

type ViewHost = HTMLElement & {
  cmTile?: { root?: { view?: { state: { doc: { toString(): string } } } } };
};

function editorText(page: Page): Promise<string | null> {
  return page.evaluate(
    () =>
      (document.querySelector('.cm-content') as ViewHost | null)?.cmTile?.root?.view?.state.doc.toString() ??
      null,
  );
}

/** The slate copies in the page's offline database: each slate's text as its stored updates make it. */
function copiesOnDevice(page: Page): Promise<Record<string, string>> {
  return page
    .evaluate(async () => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const open = indexedDB.open('zelto-chat');
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
      const rows = db.objectStoreNames.contains('slateUpdates')
        ? await new Promise<{ slate_id: string; update: Uint8Array }[]>((resolve) => {
            const all = db.transaction('slateUpdates').objectStore('slateUpdates').getAll();
            all.onsuccess = () => resolve(all.result as { slate_id: string; update: Uint8Array }[]);
          })
        : [];
      db.close();
      return rows.map((row) => ({ slateId: row.slate_id, update: [...row.update] }));
    })
    .then((rows) => {
      const docs = new Map<string, Y.Doc>();
      for (const { slateId, update } of rows) {
        const doc = docs.get(slateId) ?? new Y.Doc();
        docs.set(slateId, doc);
        Y.applyUpdate(doc, Uint8Array.from(update));
      }
      return Object.fromEntries([...docs].map(([id, doc]) => [id, doc.getText('content').toString()]));
    });
}

const badge = (page: Page) => page.getByRole('status').filter({ hasText: /Connecting…|Offline/ });

describe('slates kept on the device', () => {
  let annPage: Page;
  let sessionId: string;

  it('keeps a slate edited with the service stopped across a reload, and brings it to the other member once the service is back', async () => {
    annPage = await openChannel(ann, relay.url);
    await annPage.getByRole('tab', { name: /Slate/ }).click();
    await annPage.getByRole('menuitem', { name: 'New slate' }).click();
    await poll(() => badge(annPage).count()).toBe(0); // synced
    await annPage.locator('.cm-content').click();
    await annPage.keyboard.type('Written online. ');
    // The slate's card is in the channel Ann has seen, so it opens again without the service.
    await annPage.getByRole('button', { name: 'Close slate' }).click();
    const card = annPage.locator('[data-slate-card]');
    await poll(() => card.count()).toBe(1);
    sessionId = (await card.getAttribute('data-slate-card'))!;
    await card.click();
    await poll(() => editorText(annPage)).toBe('Written online. ');

    await service.stop({ keepData: true });
    await poll(() => badge(annPage).textContent()).toBe(OFFLINE_KEPT_TEXT);
    await annPage.locator('.cm-content').click();
    await annPage.keyboard.press('End');
    await annPage.keyboard.type('Typed while the service was away.');
    await poll(async () => (await copiesOnDevice(annPage))[sessionId]).toBe(
      'Written online. Typed while the service was away.',
    );

    // The app starts again with the service still away: the slate opens from the device.
    await annPage.reload();
    await poll(() => annPage.getByRole('tab', { name: 'Messages' }).isVisible()).toBe(true);
    await annPage.locator(`[data-slate-card="${sessionId}"]`).click();
    await poll(() => editorText(annPage)).toBe('Written online. Typed while the service was away.');
    await poll(() => badge(annPage).textContent()).toBe(OFFLINE_KEPT_TEXT);

    // The service comes back where it was: Ann's slate syncs, and Bob finds her offline edit.
    service = await startService({
      web: web!.dir,
      dataDir,
      extraArgs: ['--listen', `127.0.0.1:${service.port}`],
    });
    await poll(() => badge(annPage).count()).toBe(0);
    const bobPage = await openChannel(bob);
    const bobCard = bobPage.locator(`[data-slate-card="${sessionId}"]`);
    await poll(() => bobCard.isVisible()).toBe(true);
    await bobCard.click();
    await poll(() => editorText(bobPage)).toBe('Written online. Typed while the service was away.');
    await bobPage.context().close();
  });

  it('leaves no slate copy on the device after signing out', async () => {
    expect(Object.keys(await copiesOnDevice(annPage))).toEqual([sessionId]);
    await annPage.getByRole('button', { name: 'Close slate' }).click();
    await poll(() => annPage.locator('main [role="textbox"]').count()).toBeGreaterThan(0);
    await annPage.getByRole('button', { name: 'Account menu' }).click();
    await annPage.getByRole('menuitem', { name: 'Log out' }).click();
    await poll(() => new URL(annPage.url()).pathname).toBe('/login');
    await poll(async () => Object.keys(await copiesOnDevice(annPage))).toEqual([]);
    await annPage.context().close();
  });
});
