// Creating and running channels and conversations, and finding things again, in a plain browser
// against the real local service: one service, one browser and one workspace (Ann the owner, Bob and
// Cat as members) for the whole file; each person signs in with a code from the dev mailbox.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { notePagesOnFailure } from '../support/failureNote';
import { REPO_ROOT, startService, type RunningService } from '../support/service';
import { buildInterface } from '../support/webBuild';
import { createWorkspace, type Person } from '../support/workspace';

let web: ReturnType<typeof buildInterface>;
let service: RunningService;
let browser: Browser;
let orgId: string;
let ann: Person, bob: Person, cat: Person;
const contexts: BrowserContext[] = [];
const SHOTS = join(REPO_ROOT, 'test-results', 'screens');
const shot = (page: Page, name: string) => page.screenshot({ path: join(SHOTS, `${name}.png`) });

beforeAll(async () => {
  web = buildInterface();
  mkdirSync(SHOTS, { recursive: true });
  service = await startService({ web: web.dir, dev: true });
  browser = await launchChromium();
  const workspace = await createWorkspace(
    service.baseUrl,
    ['ann@example.com', 'bob@example.com', 'cat@example.com'],
    'channels-co',
  );
  orgId = workspace.orgId;
  [ann, bob, cat] = workspace.people as [Person, Person, Person];
  for (const [person, full_name] of [
    [ann, 'Ann Archer'],
    [bob, 'Bob Baker'],
    [cat, 'Cat Cooper'],
  ] as const) {
    await person.call('PATCH', '/users/me', { full_name, title: null, phone: null });
  }
});

afterEach(async ({ task }) => {
  await notePagesOnFailure(task);
  await Promise.all(contexts.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  web?.remove();
});

/** A page of the app signed in as `person` (with the tokens the mailbox code gave them). */
async function openAs(person: Person, path = '/chat'): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  contexts.push(context);
  await context.addInitScript((token) => localStorage.setItem('access_token', token), person.token);
  const page = await context.newPage();
  await page.goto(`${service.baseUrl}${path}`);
  await poll(() => page.locator('aside').first().getByText('Test workspace').isVisible()).toBe(true);
  return page;
}

function poll<T>(probe: () => T | Promise<T>) {
  return expect.poll(probe, { timeout: 20_000, interval: 100 });
}

const pathOf = (page: Page) => new URL(page.url()).pathname + new URL(page.url()).search;
/** A row of the sidebar by its label (an unread count may follow it). */
const sidebarRow = (page: Page, name: string) =>
  page
    .locator('nav[aria-label="Conversations"]')
    .getByRole('link', { name: new RegExp(`^${name}( \\d+)?$`) });
const toast = (page: Page, text: string) =>
  page.locator('[data-sonner-toast]').getByText(text, { exact: true });
const dialog = (page: Page) => page.getByRole('dialog');
const chat = (channelId: string) => `/organizations/${orgId}/channels/${channelId}`;

/**
 * Deletes Ann's channels of this name: ones left behind by a failed attempt of the same test
 * (end-to-end tests are run once more after a failure).
 */
async function dropLeftovers(name: string): Promise<void> {
  const mine = await ann.call<{ id: string; name: string }[]>('GET', `/organizations/${orgId}/channels`);
  for (const old of mine.filter((c) => c.name === name)) await ann.call('DELETE', chat(old.id));
}

/** A channel made through the service as Ann. */
async function createFresh(body: { name: string; type: string; member_ids?: string[] }): Promise<string> {
  await dropLeftovers(body.name);
  return (await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, body)).id;
}

/** A channel made through the create dialog by the owner of `page` (Ann). */
async function createChannel(page: Page, name: string, options: { private?: string[] } = {}) {
  await dropLeftovers(name);
  await page.getByRole('button', { name: 'Create channel' }).click();
  await dialog(page).getByLabel('Name').fill(name);
  if (options.private) {
    await dialog(page).getByRole('switch', { name: 'Make private' }).click();
    for (const person of options.private) await dialog(page).getByRole('option', { name: person }).click();
  }
  await dialog(page).getByRole('button', { name: 'Create channel' }).click();
  await poll(() => toast(page, `#${name} created.`).isVisible()).toBe(true);
  await poll(() => pathOf(page)).toMatch(/^\/chat\/[0-9a-f-]{36}$/);
  return pathOf(page).slice('/chat/'.length);
}

async function chooseOption(page: Page, entry: string) {
  await page.getByRole('button', { name: 'Channel options' }).click();
  await page.getByRole('menuitem', { name: entry }).click();
}

describe('channels and conversations', () => {
  it('creates a public and a private channel; the private one stays invisible to a non-member', async () => {
    const annPage = await openAs(ann);
    const bobPage = await openAs(bob);
    const catPage = await openAs(cat);

    // The name is normalised while typing; a name that breaks the rule cannot be created.
    await annPage.getByRole('button', { name: 'Create channel' }).click();
    const name = dialog(annPage).getByLabel('Name');
    await name.fill('Launch Planning!');
    expect(await name.inputValue()).toBe('launch-planning');
    await name.fill('2fast');
    expect(await name.getAttribute('aria-invalid')).toBe('true');
    expect(await dialog(annPage).getByRole('button', { name: 'Create channel' }).isDisabled()).toBe(true);
    await shot(annPage, 'create-channel');
    await annPage.keyboard.press('Escape');
    // Closing keeps what was typed for the next opening.
    await annPage.getByRole('button', { name: 'Create channel' }).click();
    expect(await dialog(annPage).getByLabel('Name').inputValue()).toBe('2fast');
    await annPage.keyboard.press('Escape');

    const publicId = await createChannel(annPage, 'launch-planning');
    const privateId = await createChannel(annPage, 'secret-plans', { private: ['Bob'] });

    // Both reach Bob live; Cat sees only the public one and cannot read the private one.
    await poll(() => sidebarRow(bobPage, 'launch-planning').isVisible()).toBe(true);
    await poll(() => sidebarRow(bobPage, 'secret-plans').isVisible()).toBe(true);
    await poll(() => sidebarRow(catPage, 'launch-planning').isVisible()).toBe(true);
    expect(await sidebarRow(catPage, 'secret-plans').count()).toBe(0);
    await expect(cat.call('GET', chat(privateId))).rejects.toThrow(/403/);
    await catPage.goto(`${service.baseUrl}/chat/directory?tab=channels`);
    await poll(() => catPage.locator('main').getByText('launch-planning', { exact: true }).isVisible()).toBe(
      true,
    );
    expect(await catPage.locator('main').getByText('secret-plans').count()).toBe(0);
    await shot(catPage, 'directory-channels');
    expect(publicId).not.toBe(privateId);
  });

  it('starts a DM and a group DM, and a second start reuses each conversation', async () => {
    const page = await openAs(ann);
    const start = async (people: string[], button: string) => {
      await page.getByRole('button', { name: 'New message' }).click();
      for (const person of people) await dialog(page).getByRole('option', { name: person }).click();
      await dialog(page).getByRole('button', { name: button }).click();
      await poll(() => dialog(page).count()).toBe(0);
      await poll(() => pathOf(page)).toMatch(/^\/chat\/[0-9a-f-]{36}$/);
      return pathOf(page);
    };
    const dm = await start(['Bob'], 'Start conversation');
    const group = await start(['Bob', 'Cat'], 'Start group DM');
    expect(group).not.toBe(dm);
    expect(await start(['Bob'], 'Start conversation')).toBe(dm);
    expect(await start(['Cat', 'Bob'], 'Start group DM')).toBe(group);
    await poll(() => page.getByRole('link', { name: /Bob, Cat/ }).isVisible()).toBe(true);

    // A conversation's options: mute and leave only.
    await page.goto(`${service.baseUrl}${dm}`);
    await page.getByRole('button', { name: 'Channel options' }).click();
    await poll(() => page.getByRole('menuitem').allTextContents()).toEqual([
      'Mute notifications',
      'Leave conversation',
    ]);
    await page.keyboard.press('Escape');
  });

  it('lets a manager add and remove a member, which that member sees live', async () => {
    const privateId = await createFresh({
      name: 'war-room',
      type: 'private',
      member_ids: [],
    });
    const annPage = await openAs(ann, `/chat/${privateId}`);
    const catPage = await openAs(cat);
    expect(await sidebarRow(catPage, 'war-room').count()).toBe(0);

    await annPage.getByRole('button', { name: '1 members' }).click();
    await poll(() => dialog(annPage).getByRole('tab', { name: 'Members 1' }).isVisible()).toBe(true);
    await dialog(annPage).getByRole('button', { name: 'Add' }).click();
    await annPage.getByRole('menuitem', { name: 'Cat' }).click();
    await poll(() => dialog(annPage).getByRole('tab', { name: 'Members 2' }).isVisible()).toBe(true);
    await shot(annPage, 'channel-manager-members');
    await poll(() => sidebarRow(catPage, 'war-room').isVisible()).toBe(true);
    await sidebarRow(catPage, 'war-room').click();
    await poll(() => pathOf(catPage)).toBe(`/chat/${privateId}`);

    const catRow = dialog(annPage).locator(`li[data-user-id="${cat.id}"]`);
    await catRow.hover();
    await catRow.getByRole('button', { name: 'Remove member' }).click();
    await poll(() => dialog(annPage).getByRole('tab', { name: 'Members 1' }).isVisible()).toBe(true);
    // Cat had the channel open: it closes on her and the sidebar lets go of it.
    await poll(() => sidebarRow(catPage, 'war-room').count()).toBe(0);
    await poll(() => pathOf(catPage)).not.toBe(`/chat/${privateId}`);
  });

  it('mutes, archives, leaves and deletes with their confirmations and toasts', async () => {
    const id = await createFresh({
      name: 'ops',
      type: 'private',
      member_ids: [bob.id],
    });
    const bobPage = await openAs(bob, `/chat/${id}`);
    await chooseOption(bobPage, 'Mute notifications');
    await poll(() => toast(bobPage, 'Notifications muted.').isVisible()).toBe(true);
    await chooseOption(bobPage, 'Unmute notifications');
    await poll(() => toast(bobPage, 'Notifications on.').isVisible()).toBe(true);

    // A member may not delete; the service refuses archiving to a member.
    await bobPage.getByRole('button', { name: 'Channel options' }).click();
    expect(await bobPage.getByRole('menuitem', { name: 'Delete channel' }).count()).toBe(0);
    await bobPage.getByRole('menuitem', { name: 'Archive channel' }).click();
    await poll(() => toast(bobPage, "Couldn't archive that channel.").isVisible()).toBe(true);

    const annPage = await openAs(ann, `/chat/${id}`);
    await chooseOption(annPage, 'Archive channel');
    await poll(() => toast(annPage, 'Channel archived.').isVisible()).toBe(true);
    await chooseOption(annPage, 'Unarchive channel');
    await poll(async () => (await ann.call<{ is_archived: boolean }>('GET', chat(id))).is_archived).toBe(
      false,
    );

    await chooseOption(bobPage, 'Leave channel');
    const confirm = bobPage.getByRole('alertdialog');
    expect(
      await confirm
        .getByText("You'll no longer see messages in #ops unless you're re-added or rejoin.")
        .isVisible(),
    ).toBe(true);
    await confirm.getByRole('button', { name: 'Leave' }).click();
    await poll(() => toast(bobPage, 'You left #ops.').isVisible()).toBe(true);
    await poll(() => pathOf(bobPage)).not.toBe(`/chat/${id}`);
    expect(await sidebarRow(bobPage, 'ops').count()).toBe(0);

    await chooseOption(annPage, 'Delete channel');
    const remove = annPage.getByRole('alertdialog');
    expect(
      await remove
        .getByText(
          "#ops and its message history will be permanently deleted for everyone. This can't be undone.",
        )
        .isVisible(),
    ).toBe(true);
    await remove.getByRole('button', { name: 'Delete channel' }).click();
    await poll(() => toast(annPage, '#ops deleted.').isVisible()).toBe(true);
    await poll(() => pathOf(annPage)).not.toBe(`/chat/${id}`);
    await expect(ann.call('GET', chat(id))).rejects.toThrow(/404/);
  });

  it('joins a channel again from the directory after leaving it in the channel manager', async () => {
    const id = await createFresh({
      name: 'town-square',
      type: 'public',
    });
    const page = await openAs(bob, `/chat/${id}`);
    await page.getByRole('button', { name: 'town-square' }).first().click();
    await dialog(page)
      .getByRole('tab', { name: /^Members/ })
      .click();
    // Not a manager: no adding, no roles, no removing; only leaving on the own row.
    await poll(() => dialog(page).getByText('Channel Manager').isVisible()).toBe(true);
    for (const name of ['Add', 'Member', 'Remove member'])
      expect(await dialog(page).getByRole('button', { name, exact: true }).count()).toBe(0);
    await dialog(page).getByRole('button', { name: 'Leave channel' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Leave channel' }).click();
    await poll(() => toast(page, 'You left #town-square.').isVisible()).toBe(true);

    await page.getByRole('link', { name: 'Browse all channels' }).click();
    await poll(() => pathOf(page)).toBe('/chat/directory?tab=channels');
    const row = page.locator('li', { hasText: 'town-square' });
    await row.getByRole('button', { name: 'Join' }).click();
    await poll(() => pathOf(page)).toBe(`/chat/${id}`);
    await poll(() => sidebarRow(page, 'town-square').isVisible()).toBe(true);

    // The people tab: the user's own card does nothing, another card opens a conversation.
    await page.goto(`${service.baseUrl}/chat/directory?tab=channels`);
    await page.getByRole('tab', { name: 'People' }).click();
    await poll(() => pathOf(page)).toBe('/chat/directory');
    await poll(() => page.getByText("That's you!").isVisible()).toBe(true);
    await shot(page, 'directory-people');
    await page.getByRole('button', { name: 'Message Cat' }).click();
    await poll(() => pathOf(page)).toMatch(/^\/chat\/[0-9a-f-]{36}$/);
  });

  it('finds a message by search and lands on it highlighted; pins and sent messages are listed', async () => {
    const id = await createFresh({
      name: 'research',
      type: 'public',
    });
    const post = (body: string) =>
      ann.call<{ id: string }>('POST', `${chat(id)}/messages`, {
        body,
        parent_message_id: null,
        client_msg_id: null,
      });
    const wanted = await post('The quokka protocol is ready for review');
    await post('Unrelated chatter');
    await ann.call('POST', `${chat(id)}/messages/${wanted.id}/pin`);

    const page = await openAs(bob);
    await page.getByRole('button', { name: 'Find a conversation' }).click();
    const field = dialog(page).getByPlaceholder('Search messages…');
    await field.fill('q');
    await poll(() => dialog(page).getByText('Type at least 2 characters to search.').isVisible()).toBe(true);
    await field.fill('zzyzx');
    await poll(() => dialog(page).getByText('No messages found for “zzyzx”.').isVisible()).toBe(true);
    await field.fill('quokka proto');
    const result = dialog(page).getByRole('button', { name: /quokka protocol/ });
    await poll(() => result.isVisible()).toBe(true);
    await shot(page, 'message-search');
    await result.click();
    await poll(() => pathOf(page)).toBe(`/chat/${id}?m=${wanted.id}`);
    await poll(() => page.locator(`#message-${wanted.id}`).getAttribute('class')).toContain(
      'animate-message-flash',
    );

    await page.getByRole('button', { name: 'Pinned messages' }).click();
    await poll(() => pathOf(page)).toBe(`/chat/pinned?c=${id}`);
    await poll(() =>
      page.locator(`section[data-channel-id="${id}"]`).getByText('· 1 pinned').isVisible(),
    ).toBe(true);
    await shot(page, 'pinned');
    // The rows carry the message actions: unpinning here empties the view.
    await page.locator(`#message-${wanted.id}`).hover();
    await page.getByRole('button', { name: 'Unpin from channel' }).click();
    await poll(() => page.getByText("Nothing's pinned yet").isVisible()).toBe(true);

    const annPage = await openAs(ann, '/chat/drafts');
    await annPage.getByRole('tab', { name: 'Sent' }).click();
    await poll(() => annPage.getByRole('heading', { name: 'Today' }).isVisible()).toBe(true);
    await shot(annPage, 'sent');
    await annPage.getByRole('button', { name: /quokka protocol/ }).click();
    await poll(() => pathOf(annPage)).toBe(`/chat/${id}?m=${wanted.id}`);
  });

  it('lists a draft left in a channel under "Drafts & sent" and sends it from there', async () => {
    const id = await createFresh({
      name: 'drafting',
      type: 'public',
    });
    const page = await openAs(ann, '/chat/drafts');
    await poll(() => page.getByText("Draft messages to send when you're ready").isVisible()).toBe(true);
    // The draft as the composer keeps it in the offline database.
    await page.evaluate(
      ({ org, channel }) =>
        new Promise<void>((resolve, reject) => {
          const open = indexedDB.open('zelto-chat');
          open.onerror = () => reject(open.error);
          open.onsuccess = () => {
            const tx = open.result.transaction('drafts', 'readwrite');
            tx.objectStore('drafts').put({
              id: channel,
              org_id: org,
              channel_id: channel,
              parent_message_id: null,
              body: 'Ship **the** _draft_ tomorrow',
              updated_at: new Date().toISOString(),
            });
            tx.oncomplete = () => resolve();
            tx.onerror = () => reject(tx.error);
          };
        }),
      { org: orgId, channel: id },
    );
    await page.reload();
    const card = page.locator('li[data-draft-id]', { hasText: '#drafting' });
    await poll(() => card.getByText('Ship the draft tomorrow').isVisible()).toBe(true);
    await poll(() => page.getByRole('tab', { name: 'Drafts 1' }).isVisible()).toBe(true);
    await shot(page, 'drafts');

    await card.hover();
    await card.getByRole('button', { name: 'Send now' }).click();
    await poll(() => page.getByText("Draft messages to send when you're ready").isVisible()).toBe(true);
    await poll(async () =>
      (await ann.call<{ body: string }[]>('GET', `${chat(id)}/messages`)).map((m) => m.body),
    ).toEqual(['Ship **the** _draft_ tomorrow']);
  });
});
