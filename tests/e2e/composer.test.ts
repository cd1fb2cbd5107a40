// Writing messages in a plain browser (Debian's Chromium) against the real local service, with two
// people in two browser contexts: formatting, a mention, an emoji and a file arriving live and once
// at the other side, the typing indicator, drafts that survive a reload, and the thread composer.
//
// The interface is built once for this file with an empty API base URL and served by the service
// itself (--web), as in browser.test.ts.
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { signInPage } from '../support/outboxDriver';
import { buildInterface } from '../support/webBuild';
import { REPO_ROOT, startService, type RunningService } from '../support/service';
import { closeApp, HAS_XVFB, launchApp, SHELL_BIN, startSession, stop, type Session } from '../support/shell';
import { createWorkspace, type Person } from '../support/workspace';

const SHOTS = join(REPO_ROOT, 'test-results', 'screens');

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
function poll<T>(probe: () => T | Promise<T>, timeout = 20_000) {
  return expect.poll(probe, { timeout, interval: 100 });
}

let teams = 0;
/** Two members of a fresh workspace and a channel they are both in. */
async function team() {
  teams += 1;
  const { orgId, people } = await createWorkspace(
    service.baseUrl,
    [`ava.c${teams}@example.com`, `ben.c${teams}@example.com`],
    `compose-${teams}`,
  );
  const [ava, ben] = people as [Person, Person];
  await ava.call('PATCH', '/users/me', { full_name: 'Ava Stone' });
  await ben.call('PATCH', '/users/me', { full_name: 'Ben Hale' });
  const channel = await ava.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
    name: `launch-${teams}`,
    type: 'public',
    member_ids: [ben.id],
  });
  return { orgId, ava, ben, channelId: channel.id, channelName: `launch-${teams}` };
}

/** A page signed in as `person`, open at the channel, with its composer ready. */
async function openAs(person: Person, channelId: string, theme: 'light' | 'dark' = 'dark'): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  contexts.push(context);
  await context.addInitScript(
    (t) => localStorage.getItem('theme') ?? localStorage.setItem('theme', t),
    theme,
  );
  // Signed in from the first page on: no sign-in screen is loaded (and left mid-start) on the way.
  await context.addInitScript((token) => localStorage.setItem('access_token', token), person.token);
  const page = await context.newPage();
  await page.goto(`${service.baseUrl}/chat/${channelId}`);
  await poll(() => editorOf(page).isVisible()).toBe(true);
  return page;
}

const editorOf = (page: Page, scope: 'channel' | 'thread' = 'channel') =>
  page.locator(`[data-composer="${scope}"] .ProseMirror`);

const rowsWith = (page: Page, text: string) => page.locator('[data-message-id]', { hasText: text });

describe('the composer against the local service', () => {
  it('sends formatting, a mention, an emoji and a file that the other member sees live, once', async () => {
    const { ava, ben, orgId, channelId, channelName } = await team();
    const avaPage = await openAs(ava, channelId);
    const benPage = await openAs(ben, channelId, 'light');
    await poll(() => editorOf(avaPage).getAttribute('aria-label')).toBe(`Message #${channelName}`);

    const editor = editorOf(avaPage);
    await editor.click();
    await avaPage.keyboard.type('Release ');
    // Bold from the formatting toolbar.
    await avaPage.getByRole('button', { name: 'Toggle formatting' }).click();
    await avaPage.getByRole('button', { name: 'Bold', exact: true }).click();
    await avaPage.keyboard.type('today');
    await avaPage.getByRole('button', { name: 'Bold', exact: true }).click();
    // Ben sees Ava typing while she writes.
    await poll(() => benPage.locator('[data-typing-row]').textContent()).toContain('Ava is typing');
    await avaPage.keyboard.type(' x<y, thanks @be');
    await poll(() => avaPage.getByRole('option', { name: /Ben Hale/ }).isVisible()).toBe(true);
    await avaPage.keyboard.press('Enter');
    await avaPage.keyboard.insertText('🚀');
    await avaPage.locator('[data-composer-files]').setInputFiles({
      name: 'plan.txt',
      mimeType: 'text/plain',
      buffer: Buffer.from('the plan'),
    });
    await poll(() => avaPage.locator('[data-chosen-file]').textContent()).toContain('plan.txt');
    await avaPage.screenshot({ path: join(SHOTS, 'composer-dark.png') });
    await editor.press('Enter');

    // Stored as Markdown with the mention token, the escaped "<" and the emoji character.
    const stored = `Release **today** x&lt;y, thanks @{${ben.id}} 🚀`;
    await poll(async () => {
      const list = await ava.call<{ body: string; attachments: { filename: string }[] }[]>(
        'GET',
        `/organizations/${orgId}/channels/${channelId}/messages`,
      );
      return list.map((m) => [m.body, m.attachments.map((a) => a.filename)]);
    }).toEqual([[stored, ['plan.txt']]]);

    // Ben's timeline shows it once, drawn: bold, the mention chip with his name, the emoji image, the file.
    const row = rowsWith(benPage, 'Release');
    await poll(() => row.count()).toBe(1);
    await poll(() => row.locator('[data-attachments]').textContent()).toContain('plan.txt');
    expect(await row.locator('strong').textContent()).toBe('today');
    expect(await row.locator('.mention-chip').textContent()).toBe('@Ben Hale');
    expect(await row.locator('img.emoji').getAttribute('alt')).toBe('🚀');
    expect(await row.textContent()).toContain('x<y');
    await poll(() => row.locator('img.emoji').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(64);
    await benPage.screenshot({ path: join(SHOTS, 'composer-received-light.png') });
    // Ava's own copy replaced her pending row; the typing row went away for Ben.
    await poll(() => rowsWith(avaPage, 'Release').count()).toBe(1);
    await poll(() => avaPage.locator('[data-pending-id]').count()).toBe(0);
    await poll(() => benPage.locator('[data-activity-strip]').getAttribute('data-activity-strip')).toBe(
      'closed',
    );
    expect(await editor.textContent()).toBe('');
  });

  it('ends "is typing" some seconds after the last notice, leaving nothing of it on the page', async () => {
    const { ava, ben, channelId } = await team();
    const avaPage = await openAs(ava, channelId);
    const benPage = await openAs(ben, channelId, 'light');
    await editorOf(avaPage).click();
    await avaPage.keyboard.type('hi');
    const typing = benPage.locator('[data-typing-row]');
    await poll(() => typing.textContent()).toContain('Ava is typing');
    // One notice went out; the indication ends about four seconds later and the row leaves the page.
    await poll(() => typing.count()).toBe(0);
    expect(await benPage.locator('[data-activity-strip]').isVisible()).toBe(false);
    expect(await benPage.getByText('Ava is typing').count()).toBe(0);
  });

  it('keeps a draft per channel across a reload, and picks emoji from the picker', async () => {
    const { ava, channelId } = await team();
    const page = await openAs(ava, channelId);
    await editorOf(page).click();
    await page.keyboard.type('half a thought ');
    await page.getByRole('button', { name: 'Add emoji' }).click();
    const picker = page.locator('[data-emoji-picker] em-emoji-picker');
    await poll(() => picker.locator('input[type="search"]').isVisible()).toBe(true);
    await picker.locator('input[type="search"]').fill('thumbs up');
    await picker.locator('button[aria-label="👍"]').first().click();
    // The emoji is in the text and drawn with the served image.
    await poll(() => editorOf(page).locator('.editor-emoji').count()).toBe(1);
    await poll(() => page.evaluate(() => document.activeElement?.classList.contains('ProseMirror'))).toBe(
      true,
    );

    // The draft is stored a moment after typing pauses, and comes back after a reload.
    await poll(() =>
      page.evaluate(
        () =>
          new Promise((resolve) => {
            const open = indexedDB.open('zelto-chat');
            open.onsuccess = () => {
              const read = open.result.transaction('drafts').objectStore('drafts').getAll();
              read.onsuccess = () => resolve((read.result as { body: string }[]).map((d) => d.body));
            };
          }),
      ),
    ).toEqual(['half a thought 👍']);
    await page.reload();
    await poll(() => editorOf(page).textContent()).toBe('half a thought 👍');
  });

  it('keeps the last words typed when the page is reloaded at once, and forgets a sent text', async () => {
    const { ava, channelId } = await team();
    const page = await openAs(ava, channelId);
    await editorOf(page).click();
    await page.keyboard.type('typed just before');
    // No pause: the reload comes before the save that follows a pause could start.
    await page.reload();
    await poll(() => editorOf(page).textContent()).toBe('typed just before');

    await editorOf(page).click();
    await page.keyboard.press('End');
    await page.keyboard.type(' and sent');
    await page.keyboard.press('Enter');
    await poll(() => rowsWith(page, 'typed just before and sent').count()).toBe(1);
    // Nothing of the sent text is left to come back as a draft.
    expect(await page.evaluate(() => localStorage.getItem('zelto-draft-write-ahead'))).toBeNull();
  });

  it('replies in a thread with the thread composer, and the reply reaches the other member', async () => {
    const { orgId, ava, ben, channelId } = await team();
    await ben.call('POST', `/organizations/${orgId}/channels/${channelId}/messages`, {
      body: 'Who takes the release notes?',
    });
    const avaPage = await openAs(ava, channelId);
    const benPage = await openAs(ben, channelId);
    const question = rowsWith(avaPage, 'Who takes the release notes?');
    await poll(() => question.count()).toBe(1);
    const questionId = await question.getAttribute('data-message-id');
    await question.dblclick();
    const thread = avaPage.locator('[data-thread-panel]');
    await poll(() => editorOf(avaPage, 'thread').getAttribute('aria-label')).toBe('Reply…');
    // The channel composer keeps the focus it had; the thread composer takes it on a click.
    await editorOf(avaPage, 'thread').click();
    await avaPage.keyboard.type('I will');
    await avaPage.keyboard.press('Shift+Enter');
    await avaPage.keyboard.type('by *Friday*');
    await avaPage.keyboard.press('Enter');

    await poll(() => thread.locator('[data-message-id]', { hasText: 'I will' }).count()).toBe(1);
    const reply = thread.locator('[data-message-id]', { hasText: 'I will' });
    expect(await reply.locator('br').count()).toBe(1);
    expect(await reply.locator('em').textContent()).toBe('Friday');
    // The reply stays out of the channel's timeline; Ben sees the thread summary.
    expect(await rowsWith(avaPage, 'I will').count()).toBe(1);
    await poll(() => benPage.locator(`#message-${questionId} [data-thread-summary]`).textContent()).toContain(
      '1 reply',
    );
    const replies = await ben.call<{ body: string }[]>(
      'GET',
      `/organizations/${orgId}/channels/${channelId}/messages/${questionId}/thread`,
    );
    expect(replies.map((r) => r.body)).toEqual(['I will\\\nby *Friday*']);
  });
});

// The desktop shell's engine (Chromium 102) runs the same editor, picker data and emoji images; the
// interface is loaded from the service with the shell's development address option.
describe.skipIf(!existsSync(SHELL_BIN) || !HAS_XVFB)('the composer in the desktop shell', () => {
  let session: Session | undefined;

  afterAll(async () => {
    for (const helper of session?.helpers.reverse() ?? []) await stop(helper);
    if (session) rmSync(session.home, { recursive: true, force: true });
  });

  it('writes a message with formatting, a mention and an emoji that reaches the service', async () => {
    const { ava, ben, orgId, channelId } = await team();
    session = await startSession();
    const app = await launchApp(session, {}, ['--dev-url', `${service.baseUrl}/login`]);
    try {
      const page = app.page;
      expect(await page.evaluate(() => navigator.userAgent)).toMatch(/Chrome\/102\./);
      await signInPage(page, service.baseUrl, ava.email);
      await page.goto(`${service.baseUrl}/chat/${channelId}`);
      const editor = editorOf(page);
      // The first start of the shell's engine on a busy machine is slow.
      await poll(() => editor.isVisible(), 90_000).toBe(true);
      await editor.click();
      await page.keyboard.type('Desk *check* for @be');
      await poll(() => page.getByRole('option', { name: /Ben Hale/ }).isVisible()).toBe(true);
      await page.keyboard.press('Enter');
      await page.keyboard.insertText('✅');
      await poll(() => editor.locator('.editor-emoji').count()).toBe(1);
      await page.keyboard.press('Enter');

      await poll(async () => {
        const list = await ava.call<{ body: string }[]>(
          'GET',
          `/organizations/${orgId}/channels/${channelId}/messages`,
        );
        return list.map((m) => m.body);
      }).toEqual([`Desk *check* for @{${ben.id}} ✅`]);
      const row = rowsWith(page, 'Desk');
      await poll(() => row.locator('img.emoji').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(
        64,
      );
      expect(await row.locator('em').textContent()).toBe('check');
    } finally {
      await closeApp(app);
    }
  }, 240_000);

  it('keeps the words typed just before the app is quit, at the next start', async () => {
    const { ava, channelId } = await team();
    // A profile of its own: the other test's app keeps its signed-in person in the shared one.
    const own = await startSession();
    const channelUrl = `${service.baseUrl}/chat/${channelId}`;
    try {
      const first = await launchApp(own, {}, ['--dev-url', `${service.baseUrl}/login`]);
      try {
        await signInPage(first.page, service.baseUrl, ava.email);
        await first.page.goto(channelUrl);
        await poll(() => editorOf(first.page).isVisible(), 90_000).toBe(true);
        await editorOf(first.page).click();
        await first.page.keyboard.type('before quitting');
      } finally {
        // Quit at once, the way the system ends the app (SIGTERM, through the event loop).
        await closeApp(first);
      }
      const second = await launchApp(own, {}, ['--dev-url', channelUrl]);
      try {
        await poll(() => editorOf(second.page).isVisible(), 90_000).toBe(true);
        await poll(() => editorOf(second.page).textContent()).toBe('before quitting');
      } finally {
        await closeApp(second);
      }
    } finally {
      for (const helper of own.helpers.reverse()) await stop(helper);
      rmSync(own.home, { recursive: true, force: true });
    }
  }, 300_000);
});
