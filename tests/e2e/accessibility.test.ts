// Accessibility of every screen and dialog, checked with axe-core in the built interface against
// the real local service, in both themes; and the keyboard paths a user relies on. One service, one
// browser and one page walking the screens; each check runs in the current theme and again with the
// other theme class on the root, so both palettes are measured without a second walk.
import AxeBuilder from '@axe-core/playwright';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { signInWithMailbox, startService, type RunningService } from '../support/service';
import { buildInterface } from '../support/webBuild';
import { createWorkspace, type Person } from '../support/workspace';

let web: ReturnType<typeof buildInterface>;
let service: RunningService;
let browser: Browser;
let page: Page;
let orgId: string;
let ann: Person, bob: Person;
let generalId: string;
let randomId: string;

const chat = (channelId: string) => `/organizations/${orgId}/channels/${channelId}`;
const post = (person: Person, channelId: string, body: string, parent: string | null = null) =>
  person.call<{ id: string }>('POST', `${chat(channelId)}/messages`, {
    body,
    parent_message_id: parent,
    client_msg_id: crypto.randomUUID(),
  });

beforeAll(async () => {
  web = buildInterface();
  service = await startService({ web: web.dir, dev: true });
  browser = await launchChromium();
  const workspace = await createWorkspace(service.baseUrl, ['ann@example.com', 'bob@example.com'], 'a11y-co');
  orgId = workspace.orgId;
  [ann, bob] = workspace.people as [Person, Person];
  await ann.call('PATCH', '/users/me', { full_name: 'Ann Archer' });
  await bob.call('PATCH', '/users/me', { full_name: 'Bob Baker' });
  const create = (name: string) =>
    ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, { name, type: 'public' });
  generalId = (await create('launch')).id;
  randomId = (await create('random')).id;
  await bob.call('POST', `${chat(generalId)}/join`).catch(() => {});
  await bob.call('POST', `${chat(randomId)}/join`).catch(() => {});
  const root = await post(ann, generalId, 'The **launch** checklist is ready for review');

  await post(bob, generalId, 'Looks good to me', root.id);
  await post(bob, generalId, 'See https://example.com for the notes');
  await ann.call('POST', `${chat(generalId)}/messages/${root.id}/pin`);
  await post(bob, randomId, 'Coffee at ten?');
  page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
});

afterAll(async () => {
  // The full list of findings, when a check failed part way through the walk.
  if (found.length > 0) console.log(found.join('\n'));
  await browser?.close();
  await service?.stop();
  web?.remove();
});

function poll<T>(probe: () => T | Promise<T>) {
  return expect.poll(probe, { timeout: 20_000, interval: 100 });
}

/** Serious and critical findings, one line each, for the page as it stands now. */
async function findings(screen: string): Promise<string[]> {
  const result = await new AxeBuilder({ page })
    .withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'])
    .analyze();
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) =>
      v.nodes.map(
        (n) =>
          `${screen}: ${v.id} (${v.impact}) ${n.target.join(' ')} — ${n.failureSummary?.split('\n').slice(1, 3).join(' ')}`,
      ),
    );
}

const found: string[] = [];

/** Checks the page in both themes (flipping the root class, then restoring it). */
async function check(screen: string) {
  // Colour transitions would let the contrast check read a colour half way between the themes.
  await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' });
  const theme = await page.evaluate(() =>
    document.documentElement.classList.contains('dark') ? 'dark' : 'light',
  );
  const other = theme === 'dark' ? 'light' : 'dark';
  found.push(...(await findings(`${screen} [${theme}]`)));
  await page.evaluate(([from, to]) => document.documentElement.classList.replace(from!, to!), [theme, other]);
  found.push(...(await findings(`${screen} [${other}]`)));
  await page.evaluate(([from, to]) => document.documentElement.classList.replace(from!, to!), [other, theme]);
}

const dialog = () => page.getByRole('dialog');
const pathOf = () => new URL(page.url()).pathname;

/** Opens a dialog with `open`, checks it, and closes it with Escape. */
async function checkDialog(
  screen: string,
  open: () => Promise<unknown>,
  role: 'dialog' | 'alertdialog' = 'dialog',
) {
  await open();
  await poll(() => page.getByRole(role).isVisible()).toBe(true);
  await check(screen);
  await page.keyboard.press('Escape');
  await poll(() => page.getByRole(role).count()).toBe(0);
}

async function fromMenu(trigger: string, item: string) {
  await page.getByRole('button', { name: trigger }).click();
  await page.getByRole('menuitem', { name: item }).click();
}

describe('accessibility', () => {
  it('every screen and dialog passes axe in light and dark', async () => {
    await page.goto(`${service.baseUrl}/login`);
    await poll(() => page.getByRole('heading', { name: 'Sign in to Zelto Chat' }).isVisible()).toBe(true);
    await check('sign-in');
    await page.getByRole('textbox', { name: 'Email' }).fill('ann@example.com');
    await page.getByRole('button', { name: 'Continue with email' }).click();
    await poll(() => page.getByLabel('One-time code').isVisible()).toBe(true);
    await check('sign-in code');

    await page.goto(`${service.baseUrl}/register`);
    await poll(() => page.getByRole('heading', { name: 'Create your account' }).isVisible()).toBe(true);
    await check('registration');

    // A signed-in person without a workspace lands on onboarding.
    const { access_token } = await signInWithMailbox(service.baseUrl, 'dan@example.com');
    await page.evaluate((token) => localStorage.setItem('access_token', token), access_token);
    await page.goto(`${service.baseUrl}/onboarding`);
    await poll(() => page.getByRole('heading', { name: 'Choose a workspace' }).isVisible()).toBe(true);
    await poll(() => page.getByText('Create your workspace').isVisible()).toBe(true);
    await check('onboarding');

    // Ann's workspace in a browser profile of her own, signed in from its first page (the page above
    // was another person's, with that person's offline data).
    const annContext = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await annContext.addInitScript((token) => localStorage.setItem('access_token', token), ann.token);
    page = await annContext.newPage();
    await page.goto(`${service.baseUrl}/chat/${generalId}`);
    await poll(() => page.getByRole('button', { name: 'Account menu' }).isVisible()).toBe(true);
    await poll(() => page.getByText('See https://example.com for the notes').isVisible()).toBe(true);
    await check('workspace with timeline');

    await page.getByRole('button', { name: /1 reply/ }).click();
    await poll(() => page.getByText('Looks good to me').isVisible()).toBe(true);
    await check('thread panel');

    const composer = page.getByRole('textbox', { name: 'Message #launch' });
    await composer.click();
    await page.keyboard.type('Draft for the checks');
    await page.getByRole('button', { name: 'Toggle formatting' }).first().click();
    await poll(() => page.getByRole('toolbar', { name: 'Formatting' }).isVisible()).toBe(true);
    await check('composer with formatting');
    await page.getByRole('button', { name: 'Toggle formatting' }).first().click();

    await page.getByRole('tab', { name: /Slate/ }).click();
    await page.getByRole('menuitem', { name: 'New slate' }).click();
    await poll(() => page.getByRole('button', { name: 'Close slate' }).isVisible()).toBe(true);
    await check('slate pane');
    await checkDialog('delete slate', () => fromMenu('Slate options', 'Delete slate'), 'alertdialog');
    await page.getByRole('button', { name: 'Close slate' }).click();

    await checkDialog('create channel', () => page.getByRole('button', { name: 'Create channel' }).click());
    await checkDialog('new message', () => page.getByRole('button', { name: 'New message' }).click());
    await checkDialog('channel members', () => page.getByRole('button', { name: '2 members' }).click());
    await checkDialog('edit channel', () => fromMenu('Channel options', 'Edit channel'));

    await page.getByRole('button', { name: 'Find a conversation' }).click();
    await dialog().getByPlaceholder('Search messages…').fill('launch checklist');
    await poll(() =>
      dialog()
        .getByRole('button', { name: /checklist/ })
        .isVisible(),
    ).toBe(true);
    await check('search');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Notifications' }).click();
    await poll(() => page.getByRole('dialog').isVisible()).toBe(true);
    await check('notification centre');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Account menu' }).click();
    await poll(() => page.getByRole('menu').isVisible()).toBe(true);
    await check('account menu');
    await page.keyboard.press('Escape');
    await checkDialog('status', () => fromMenu('Account menu', 'Set a status'));
    await checkDialog('profile', () => fromMenu('Account menu', 'Edit profile'));
    await checkDialog('preferences', () => fromMenu('Account menu', 'Preferences'));

    await page.getByRole('link', { name: 'Directory' }).click();
    await poll(() => page.getByText('Bob Baker').first().isVisible()).toBe(true);
    await check('directory people');
    await page.getByRole('tab', { name: 'Channels' }).click();
    await poll(() => page.locator('main').getByText('random', { exact: true }).isVisible()).toBe(true);
    await check('directory channels');

    await page.getByRole('link', { name: 'Pinned' }).click();
    await poll(() => page.getByText(/1 pinned/).isVisible()).toBe(true);
    await check('pinned');

    await page.getByRole('link', { name: /Drafts & sent/ }).click();
    await poll(() => pathOf()).toBe('/chat/drafts');
    await check('drafts');
    await page.getByRole('tab', { name: 'Sent' }).click();
    await poll(() => page.getByRole('heading', { name: 'Today' }).isVisible()).toBe(true);
    await check('sent');

    expect(found).toEqual([]);
  }, 600_000);

  it('keyboard: the arrow keys walk the conversations and Enter opens one', async () => {
    await page.goto(`${service.baseUrl}/login`);
    await page.evaluate((token) => localStorage.setItem('access_token', token), ann.token);
    await page.goto(`${service.baseUrl}/chat/${generalId}`);
    await poll(() => page.getByText('See https://example.com for the notes').isVisible()).toBe(true);
    const focused = (locator: ReturnType<Page['locator']>) =>
      poll(() => locator.evaluate((element) => element === document.activeElement)).toBe(true);
    const rows = page.locator('nav[aria-label="Conversations"] a[href]');

    // Between channels with the arrow keys; Enter opens one.
    await rows.nth(0).focus();
    await page.keyboard.press('ArrowDown');
    await focused(rows.nth(1));
    await page.keyboard.press('ArrowUp');
    await focused(rows.nth(0));
    await page.keyboard.press('ArrowDown');
    const next = await rows.nth(1).getAttribute('href');
    await page.keyboard.press('Enter');
    await poll(() => pathOf()).toBe(next);
  }, 180_000);

  it('keyboard: timeline to composer and back, dialogs and menus give focus back, arrivals are announced', async () => {
    await page.goto(`${service.baseUrl}/chat/${generalId}`);
    await poll(() => page.getByText('See https://example.com for the notes').isVisible()).toBe(true);
    const isFocused = (locator: ReturnType<Page['locator']>) =>
      locator.evaluate(
        (element) => element === document.activeElement || element.contains(document.activeElement),
      );
    /** Presses `key` until `target` has focus, at most `limit` times; answers whether it got there. */
    const tabTo = async (key: string, target: ReturnType<Page['locator']>, limit = 40) => {
      for (let i = 0; i < limit; i++) {
        if (await isFocused(target)) return true;
        await page.keyboard.press(key);
      }
      return isFocused(target);
    };
    const timeline = page.getByRole('region', { name: 'Messages' });
    const composer = page.getByRole('textbox', { name: /^Message #launch/ });
    await poll(() => composer.isVisible()).toBe(true);

    // Into the timeline, on to the composer with Tab, and back with Shift+Tab.
    await timeline.focus();
    expect(await tabTo('Tab', composer)).toBe(true);
    expect(await tabTo('Shift+Tab', timeline)).toBe(true);

    // A dialog opened from the sidebar closes with Escape and gives focus back to its button.
    const create = page.getByRole('button', { name: 'Create channel' });
    await create.focus();
    await page.keyboard.press('Enter');
    await poll(() => dialog().isVisible()).toBe(true);
    await poll(() => isFocused(dialog())).toBe(true);
    await page.keyboard.press('Escape');
    await poll(() => dialog().count()).toBe(0);
    await poll(() => isFocused(create)).toBe(true);

    // A menu opens from the keyboard, its entries are walked with the arrow keys, and Escape gives
    // focus back to its button.
    const options = page.getByRole('button', { name: 'Channel options' });
    await options.focus();
    await page.keyboard.press('Enter');
    const items = page.getByRole('menuitem');
    await poll(() => isFocused(items.nth(0))).toBe(true);
    await page.keyboard.press('ArrowDown');
    await poll(() => isFocused(items.nth(1))).toBe(true);
    await page.keyboard.press('Escape');
    await poll(() => items.count()).toBe(0);
    await poll(() => isFocused(options)).toBe(true);

    // Someone else's message in the open channel is spoken once, politely.
    const live = page.locator('[data-new-message-announcer]');
    expect(await live.getAttribute('aria-live')).toBe('polite');
    await post(bob, generalId, 'Ship it on Friday');
    await poll(() => live.textContent()).toBe('Bob Baker: Ship it on Friday');
  }, 180_000);
});
