// The habits people bring from other chat apps, in a plain browser (Debian's Chromium) against the
// real local service: the keyboard shortcuts (quick switcher, moving between conversations, editing
// the last message, Escape marking read, the shortcuts list), emoji by name in the composer, and
// search results drawn as the timeline draws them.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { startService, type RunningService } from '../support/service';
import { buildInterface } from '../support/webBuild';
import { createWorkspace, type Person } from '../support/workspace';

let web: ReturnType<typeof buildInterface> | undefined;
let service: RunningService;
let browser: Browser;
const contexts: BrowserContext[] = [];
let orgId: string;
let ann: Person, dee: Person;
const ids: Record<string, string> = {};

const chat = (channelId: string) => `/organizations/${orgId}/channels/${channelId}`;
const post = (person: Person, channelId: string, body: string) =>
  person.call<{ id: string }>('POST', `${chat(channelId)}/messages`, {
    body,
    client_msg_id: crypto.randomUUID(),
  });

beforeAll(async () => {
  web = buildInterface();
  service = await startService({ web: web.dir, dev: true });
  browser = await launchChromium();
  const workspace = await createWorkspace(service.baseUrl, ['ann@example.com', 'dee@example.com'], 'habits');
  orgId = workspace.orgId;
  [ann, dee] = workspace.people as [Person, Person];
  await ann.call('PATCH', '/users/me', { full_name: 'Ann Archer' });
  await dee.call('PATCH', '/users/me', { full_name: 'Dee Ogun' });
  const create = async (who: Person, name: string, members: string[] = []) =>
    (ids[name] = (
      await who.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
        name,
        type: 'public',
        member_ids: members,
      })
    ).id);
  // Ann's sidebar: alpha, beta, design-crit (newest first by creation when nothing is posted).
  await create(ann, 'alpha', [dee.id]);
  await create(ann, 'beta', [dee.id]);
  await create(ann, 'design-crit', [dee.id]);
  // A public channel Ann is not in (everyone joins a new public channel; she leaves it).
  await create(dee, 'dev-ops');
  await ann.call('DELETE', `${chat(ids['dev-ops']!)}/members/${ann.id}`);
}, 300_000);

afterAll(async () => {
  for (const context of contexts) await context.close().catch(() => {});
  await browser?.close();
  await service?.stop();
  web?.remove();
});

function poll<T>(probe: () => T | Promise<T>, timeout = 20_000) {
  return expect.poll(probe, { timeout, interval: 100 });
}

async function openAs(person: Person, channelId: string): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  contexts.push(context);
  await context.addInitScript((token) => localStorage.setItem('access_token', token), person.token);
  const page = await context.newPage();
  await page.goto(`${service.baseUrl}/chat/${channelId}`);
  await poll(() => composerOf(page).isVisible()).toBe(true);
  return page;
}

const composerOf = (page: Page) => page.locator('[data-composer="channel"] .ProseMirror');
const pathOf = (page: Page) => new URL(page.url()).pathname;
const focusedIn = (page: Page, selector: string) =>
  page.evaluate((s) => !!document.activeElement?.closest(s), selector);

describe('keyboard shortcuts', () => {
  it('the quick switcher finds channels, people and other channels in that order, and opens one', async () => {
    const page = await openAs(ann, ids.alpha!);
    await composerOf(page).click();
    await page.keyboard.press('Control+k');
    const field = page.getByRole('combobox', { name: 'Jump to a conversation' });
    await poll(() => field.isVisible()).toBe(true);
    expect(await focusedIn(page, '[role="dialog"]')).toBe(true);
    await page.keyboard.type('de');
    const options = page.getByRole('option');
    await poll(() => options.locator('[data-entry-label]').allTextContents()).toEqual([
      'design-crit',
      'Dee Ogun',
      'dev-ops',
    ]);
    expect(await page.getByRole('group').allTextContents()).toEqual([
      expect.stringMatching(/^Your channels/),
      expect.stringMatching(/^People/),
      expect.stringMatching(/^Other channels/),
    ]);
    expect(await options.nth(0).getAttribute('aria-selected')).toBe('true');

    // Down twice to the channel Ann is not in; Enter joins it and opens it, writing goes on there.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await field.getAttribute('aria-activedescendant')).toBe(await options.nth(2).getAttribute('id'));
    await page.keyboard.press('Enter');
    await poll(() => pathOf(page)).toBe(`/chat/${ids['dev-ops']}`);
    await poll(() => page.getByRole('dialog').count()).toBe(0);
    await poll(() => focusedIn(page, '[data-composer="channel"]')).toBe(true);
    await poll(async () =>
      (await ann.call<{ id: string }[]>('GET', `/organizations/${orgId}/channels`)).map((c) => c.id),
    ).toContain(ids['dev-ops']);

    // A person opens the conversation with them (started here), chosen with the mouse.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('ogun');
    await page.getByRole('option', { name: /Dee Ogun/ }).click();
    await poll(() => composerOf(page).getAttribute('aria-label')).toBe('Message Dee Ogun');
  }, 180_000);

  it('Alt+arrows walk the sidebar; with Shift, to the conversations with unread messages', async () => {
    const page = await openAs(ann, ids.alpha!);
    const order = (
      await page
        .locator('nav[aria-label="Conversations"] a[href^="/chat/"]')
        .evaluateAll((links) => links.map((a) => a.getAttribute('href')))
    ).filter((href) => !href?.includes('directory'));
    await page.goto(`${service.baseUrl}${order[0]}`);
    await composerOf(page).click();
    await page.keyboard.press('Alt+ArrowDown');
    await poll(() => pathOf(page)).toBe(order[1]);
    await poll(() => focusedIn(page, '[data-composer="channel"]')).toBe(true);
    await page.keyboard.press('Alt+ArrowUp');
    await poll(() => pathOf(page)).toBe(order[0]);

    // Dee writes elsewhere: Alt+Shift+↓ leads there (going round if it is above).
    const away = pathOf(page) === `/chat/${ids.beta}` ? 'alpha' : 'beta';
    await post(dee, ids[away]!, 'Are we still on for Friday?');
    await poll(() =>
      page.locator(`nav[aria-label="Conversations"] a[href="/chat/${ids[away]}"]`).textContent(),
    ).toContain('1');
    await page.keyboard.press('Alt+Shift+ArrowDown');
    await poll(() => pathOf(page)).toBe(`/chat/${ids[away]}`);
  }, 180_000);

  it('↑ in the empty composer edits the last own message; Escape closes first, then marks read', async () => {
    const page = await openAs(ann, ids['design-crit']!);
    await post(ann, ids['design-crit']!, 'First draft of the crit notes');
    await post(dee, ids['design-crit']!, 'Nice, reading now');
    await poll(() => page.getByText('Nice, reading now', { exact: true }).isVisible()).toBe(true);
    await composerOf(page).click();
    await page.keyboard.press('ArrowUp');
    const edit = page.getByRole('textbox', { name: 'Edit message' });
    await poll(() => edit.isVisible()).toBe(true);
    await poll(() => focusedIn(page, '[data-message-editor]')).toBe(true);
    expect(await edit.textContent()).toBe('First draft of the crit notes');
    // Moving between conversations does not fire from the message being edited.
    await page.keyboard.press('Alt+ArrowDown');
    await page.keyboard.press('End');
    await page.keyboard.type(', v2');
    await page.keyboard.press('Enter');
    await poll(() => page.getByText('First draft of the crit notes, v2').isVisible()).toBe(true);
    expect(pathOf(page)).toBe(`/chat/${ids['design-crit']}`);

    // Away from alpha, Dee writes three messages there: opened, alpha shows "New messages".
    await page.goto(`${service.baseUrl}/chat/${ids.beta}`);
    await poll(() => composerOf(page).isVisible()).toBe(true);
    for (const text of ['one', 'two', 'three']) await post(dee, ids.alpha!, `Update ${text}`);
    await poll(() =>
      page.locator(`nav[aria-label="Conversations"] a[href="/chat/${ids.alpha}"]`).textContent(),
    ).toContain('3');
    await page.locator(`nav[aria-label="Conversations"] a[href="/chat/${ids.alpha}"]`).click();
    const divider = page.locator('[data-unread-divider]');
    await poll(() => divider.isVisible()).toBe(true);
    // Escape closes the open menu first; the next one marks the channel read.
    await page.getByRole('button', { name: 'Channel options' }).click();
    await poll(() => page.getByRole('menu').isVisible()).toBe(true);
    await page.keyboard.press('Escape');
    await poll(() => page.getByRole('menu').count()).toBe(0);
    expect(await divider.count()).toBe(1);
    await composerOf(page).click();
    await page.keyboard.press('Escape');
    await poll(() => divider.count()).toBe(0);
  }, 180_000);

  it('Ctrl+/ lists the shortcuts', async () => {
    const page = await openAs(ann, ids.alpha!);
    await page.keyboard.press('Control+/');
    const dialog = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await poll(() => dialog.isVisible()).toBe(true);
    for (const text of ['Jump to a conversation', 'Previous or next unread conversation', 'Zoom in', 'Bold'])
      expect(await dialog.getByText(text, { exact: true }).count()).toBe(1);
    await page.keyboard.press('Escape');
    await poll(() => dialog.count()).toBe(0);
  }, 120_000);
});

describe('emoji by name in the composer', () => {
  it('":" and two letters suggest emoji (keys and mouse); a complete :name: becomes its emoji when sent', async () => {
    const page = await openAs(ann, ids.beta!);
    await composerOf(page).click();
    await page.keyboard.type('Ship it :rock');
    const list = page.getByRole('listbox', { name: 'Emoji' });
    await poll(() => list.getByRole('option').allTextContents()).toEqual([
      ':rock:',
      ':rocket:',
      ':shamrock:',
    ]);
    await expect(list.locator('img.emoji').first().getAttribute('alt')).resolves.toBe('🪨');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await poll(() => list.count()).toBe(0);
    await page.keyboard.type('then :tad');
    await list.getByRole('option', { name: ':tada:' }).click();
    // One letter is not a name yet; times stay text; a complete name is replaced on sending.
    await page.keyboard.type('at 10:30 :w :white_check_mark:');
    expect(await list.count()).toBe(0);
    await page.keyboard.press('Enter');
    await poll(async () => {
      const sent = await ann.call<{ body: string }[]>('GET', `${chat(ids.beta!)}/messages`);
      return sent.map((m) => m.body);
    }).toContain('Ship it 🚀 then 🎉 at 10:30 :w ✅');
  }, 120_000);
});

describe('the channel icon chooser', () => {
  it('searches the whole emoji set and draws the chosen icon with the app’s emoji images', async () => {
    const page = await openAs(ann, ids.alpha!);
    await page.getByRole('button', { name: 'Create channel' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Name').fill('launch-pad');
    await dialog.getByRole('button', { name: 'Emoji', exact: true }).click();
    const picker = page.locator('[data-emoji-picker] em-emoji-picker');
    await poll(() => picker.locator('input[type="search"]').isVisible()).toBe(true);
    // Not among the 24 of the old grid.
    await picker.locator('input[type="search"]').fill('flamingo');
    await picker.locator('button[aria-label="🦩"]').first().click();
    await poll(() =>
      dialog.getByTestId('channel-icon-preview').locator('img.emoji').getAttribute('alt'),
    ).toBe('🦩');
    await dialog.getByRole('button', { name: 'Create channel' }).click();
    const row = page.locator('nav[aria-label="Conversations"] a', { hasText: 'launch-pad' });
    await poll(() => row.locator('img.emoji').getAttribute('alt')).toBe('🦩');
    await poll(() => row.locator('img.emoji').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(64);
  }, 120_000);
});
