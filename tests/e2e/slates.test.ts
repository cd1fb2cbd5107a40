// Slates end to end: the built interface in Debian's Chromium (two members, each in their own
// browser context) and Node peers running the interface's own sync provider, all against the real
// local service. Bob's page reaches the service through a relay whose link the test can cut.
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import * as Y from 'yjs';
import { OFFLINE_KEPT_TEXT } from '../../slates/slateRules';
import { SlateSyncProvider, type SlateSocket } from '../../slates/syncProvider';
import { launchChromium } from '../support/browser';
import { REPO_ROOT, startService, type RunningService } from '../support/service';
import { startTcpProxy, type TcpProxy } from '../support/tcpProxy';
import { buildInterface } from '../support/webBuild';
import { createWorkspace, type Person } from '../support/workspace';

const SHOTS = join(REPO_ROOT, 'test-results', 'screens');

let web: ReturnType<typeof buildInterface> | undefined;
let service: RunningService;
let dataDir: string;
let proxy: TcpProxy;
let browser: Browser;
let orgId: string;
let channelId: string;
let ann: Person;
let bob: Person;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  web = buildInterface();
  service = await startService({ web: web.dir });
  dataDir = service.dataDir;
  proxy = await startTcpProxy(service.port);
  ({
    orgId,
    people: [ann, bob],
  } = await createWorkspace(service.baseUrl, ['ann@example.com', 'bob@example.com']));
  ({ id: channelId } = await ann.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
    name: 'design',
    type: 'private',
    member_ids: [bob.id],
  }));
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await proxy?.close();
  await service?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  web?.remove();
});

/** Waits for a value in the pages or the peers; generous because the machine is shared. */
function poll<T>(probe: () => T | Promise<T>, message?: string) {
  return expect.poll(probe, { timeout: 45_000, interval: 100, message });
}

/** A member's page on the channel, signed in with their token, served from `origin`. */
async function openChannel(
  person: Person,
  origin = service.baseUrl,
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  contexts.push(context);
  const page = await context.newPage();
  await page.goto(`${origin}/login`);
  await page.evaluate((token) => localStorage.setItem('access_token', token), person.token);
  await page.goto(`${origin}/chat/${channelId}`);
  await poll(() => page.getByRole('tab', { name: 'Messages' }).isVisible()).toBe(true);
  return { context, page };
}

// The page's editor view, reached through the element CodeMirror keeps it on.
type ViewHost = HTMLElement & {
  cmTile?: {
    root?: {
      view?: {
        state: { doc: { length: number; toString(): string } };
        dispatch(spec: unknown): void;
      };
    };
  };
};

function editorText(page: Page): Promise<string> {
  return page.evaluate(() => {
    const view = (document.querySelector('.cm-content') as ViewHost | null)?.cmTile?.root?.view;
    if (!view) throw new Error('no slate editor on the page');
    return view.state.doc.toString();
  });
}

/** Waits until the pages' editors agree and hold every part; a failure shows their last texts. */
async function converged(pages: Page[], parts: string[]) {
  await poll(async () => {
    const texts = await Promise.all(pages.map(editorText));
    return new Set(texts).size === 1 && parts.every((part) => texts[0]!.includes(part)) ? 'agreed' : texts;
  }).toBe('agreed');
}

const caretCount = (page: Page) => page.locator('.cm-ySelectionCaret').count();
const badge = (page: Page) => page.getByRole('status').filter({ hasText: /Connecting…|Offline/ });

describe('slates in the browser', () => {
  let annPage: Page;
  let bobPage: Page;
  let bobContext: BrowserContext;
  let sessionId: string;

  it('two members create a slate, open it from its card, type together and see each other’s cursor, online and after a drop', async () => {
    ({ page: annPage } = await openChannel(ann));
    ({ page: bobPage, context: bobContext } = await openChannel(bob, proxy.url));

    await annPage.getByRole('tab', { name: /Slate/ }).click();
    await annPage.getByRole('menuitem', { name: 'New slate' }).click();
    await poll(() => annPage.getByRole('button', { name: 'Untitled', exact: true }).isVisible()).toBe(true);
    await poll(() => badge(annPage).count()).toBe(0); // synced

    // The slate's card reaches Bob's timeline; it opens the slate.
    const card = bobPage.locator('[data-slate-card]');
    await poll(() => card.textContent()).toMatch(/Untitled/);
    sessionId = (await card.getAttribute('data-slate-card'))!;
    await card.click();
    await poll(() => bobPage.getByRole('button', { name: 'Untitled', exact: true }).isVisible()).toBe(true);
    await poll(() => badge(bobPage).count()).toBe(0);

    await annPage.locator('.cm-content').click();
    await bobPage.locator('.cm-content').click();
    await Promise.all([annPage.keyboard.type('Ann was here. '), bobPage.keyboard.type('Bob says hi. ')]);
    await converged([annPage, bobPage], ['Ann was here. ', 'Bob says hi. ']);
    // Each sees the other's cursor, drawn with the defaults for a peer without a name.
    await poll(() => caretCount(annPage)).toBe(1);
    await poll(() => caretCount(bobPage)).toBe(1);
    expect(await annPage.locator('.cm-ySelectionInfo').textContent()).toBe('Anonymous');
    await annPage.screenshot({ path: join(SHOTS, 'slate-pane-light.png') });
    // The editor follows a theme switch while open.
    await annPage.getByRole('button', { name: 'Switch to dark mode' }).click();
    await annPage.screenshot({ path: join(SHOTS, 'slate-pane-dark.png') });
    await annPage.getByRole('button', { name: 'Switch to light mode' }).click();
    await annPage.locator('.cm-content').click();

    // Bob's network drops: his badge says so, his cursor leaves Ann's editor, and both go on typing.
    proxy.setOnline(false);
    await bobContext.setOffline(true);
    await poll(() => badge(bobPage).textContent()).toBe(OFFLINE_KEPT_TEXT);
    await poll(() => caretCount(annPage)).toBe(0);
    await bobPage.keyboard.type('Typed offline.');
    await annPage.keyboard.type('Ann meanwhile.');
    expect(await editorText(annPage)).not.toContain('Typed offline.');

    proxy.setOnline(true);
    await bobContext.setOffline(false);
    await poll(() => badge(bobPage).count()).toBe(0);
    await converged([annPage, bobPage], ['Typed offline.', 'Ann meanwhile.']);
    await poll(() => caretCount(annPage)).toBe(1);

    // Closing the slate takes Bob's cursor away from Ann.
    await bobPage.getByRole('button', { name: 'Close slate' }).click();
    await poll(() => caretCount(annPage)).toBe(0);
    await poll(() => bobPage.locator('[data-slate-card]').isVisible()).toBe(true);
  });

  it('renames and deletes from the pane, as the other member sees it', async () => {
    const titleButton = annPage.getByRole('button', { name: 'Untitled', exact: true });
    await titleButton.click();
    const field = annPage.getByRole('textbox', { name: 'Slate title' });
    await field.fill('Launch plan');
    await field.press('Enter');
    await poll(() => annPage.getByRole('button', { name: 'Launch plan', exact: true }).isVisible()).toBe(
      true,
    );
    const bobCard = bobPage.locator(`[data-slate-card="${sessionId}"]`);
    await poll(() => bobCard.textContent()).toMatch(/Launch plan/);

    await bobCard.click();
    await poll(() => bobPage.getByRole('button', { name: 'Launch plan', exact: true }).isVisible()).toBe(
      true,
    );

    await annPage.getByRole('button', { name: 'Slate options' }).click();
    await annPage.getByRole('menuitem', { name: 'Delete slate' }).click();
    const confirm = annPage.getByRole('alertdialog', { name: 'Delete slate' });
    expect(await confirm.textContent()).toContain('“Launch plan” and everything written in it');
    await confirm.getByRole('button', { name: 'Delete slate' }).click();
    await poll(() => annPage.getByText('Slate deleted.').isVisible()).toBe(true);
    await poll(() => annPage.getByRole('button', { name: 'Slate options' }).count()).toBe(0);

    // Bob's open pane closes, and the card leaves both timelines.
    await poll(() => bobPage.getByText('Slate deleted.').isVisible()).toBe(true);
    await poll(() => bobPage.getByRole('button', { name: 'Close slate' }).count()).toBe(0);
    await poll(() => bobPage.locator(`[data-slate-card="${sessionId}"]`).count()).toBe(0);
    await poll(() => annPage.locator(`[data-slate-card="${sessionId}"]`).count()).toBe(0);
  });

  it('makes five replicas converge under random concurrent edits, and the service keeps the result', async () => {
    const seed = Number(process.env.ZELTO_SLATE_SEED ?? Math.floor(Math.random() * 2 ** 32));
    try {
      await fiveReplicas(seed, annPage, bobPage);
    } catch (error) {
      throw new Error(
        `five-replica convergence failed with seed ${seed} (rerun with ZELTO_SLATE_SEED=${seed}): ${String(error)}`,
      );
    }
  });
});

/** A small seeded generator (mulberry32), so a failing run can be repeated. */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** An edit at a relative place, so each replica applies it to whatever text it holds now. */
type Edit = { at: number; insert: string } | { at: number; remove: number };

function randomEdits(next: () => number): Edit[] {
  const words = ['alpha ', 'beta\n', 'γ ', '{x} ', 'z', '… ', 'line\n'];
  return Array.from({ length: 1 + Math.floor(next() * 3) }, () =>
    next() < 0.65
      ? { at: next(), insert: words[Math.floor(next() * words.length)]! }
      : { at: next(), remove: 1 + Math.floor(next() * 6) },
  );
}

function applyToText(text: Y.Text, edits: Edit[]) {
  for (const edit of edits) {
    const from = Math.min(text.length, Math.floor(edit.at * (text.length + 1)));
    const count = 'insert' in edit ? 0 : Math.min(edit.remove, text.length - from);
    if ('insert' in edit) text.insert(from, edit.insert);
    else if (count > 0) text.delete(from, count);
  }
}

function applyInPage(page: Page, edits: Edit[]) {
  return page.evaluate((list) => {
    const view = (document.querySelector('.cm-content') as ViewHost | null)?.cmTile?.root?.view;
    if (!view) throw new Error('no slate editor on the page');
    for (const edit of list) {
      const length = view.state.doc.length;
      const from = Math.min(length, Math.floor(edit.at * (length + 1)));
      if ('insert' in edit)
        view.dispatch({ changes: { from, insert: edit.insert }, userEvent: 'input.type' });
      else
        view.dispatch({ changes: { from, to: Math.min(length, from + edit.remove) }, userEvent: 'delete' });
    }
  }, edits);
}

const slateUrl = (sessionId: string) => (token: string) =>
  `${service.baseUrl.replace('http', 'ws')}/api/v1/organizations/${orgId}/code-sessions/${sessionId}/ws?token=${token}`;

/** A Node replica: the interface's provider over node's `ws`. */
function nodePeer(sessionId: string, person: Person) {
  const doc = new Y.Doc();
  const provider = new SlateSyncProvider(slateUrl(sessionId), person.token, doc, {
    createSocket: (url) => new WebSocket(url) as unknown as SlateSocket,
  });
  provider.connect();
  return { doc, provider, text: doc.getText('content') };
}

async function storedText(sessionId: string): Promise<string> {
  const reader = nodePeer(sessionId, ann);
  await poll(() => reader.provider.status).toBe('synced');
  const text = reader.text.toString();
  reader.provider.destroy();
  return text;
}

async function fiveReplicas(seed: number, annPage: Page, bobPage: Page) {
  const next = random(seed);
  const { id: sessionId } = await ann.call<{ id: string }>(
    'POST',
    `/organizations/${orgId}/channels/${channelId}/code-sessions`,
    { title: 'Convergence', language: 'plaintext' },
  );
  const pages = [annPage, bobPage];
  for (const [who, page] of [
    ['Ann', annPage],
    ['Bob', bobPage],
  ] as const) {
    const card = page.locator(`[data-slate-card="${sessionId}"]`);
    await poll(() => card.isVisible(), `${who}'s timeline shows the new slate's card`).toBe(true);
    await card.click();
    await poll(
      () => page.getByRole('button', { name: 'Convergence', exact: true }).isVisible(),
      `${who}'s pane opens the slate`,
    ).toBe(true);
    await poll(() => badge(page).count(), `${who}'s slate is in step`).toBe(0);
  }
  const peers = [nodePeer(sessionId, ann), nodePeer(sessionId, bob), nodePeer(sessionId, bob)];
  for (const peer of peers) await poll(() => peer.provider.status, 'a Node peer is in step').toBe('synced');

  // Rounds of concurrent edits everywhere; now and then a Node peer loses its socket and edits
  // offline until its provider reconnects.
  for (let round = 0; round < 8; round++) {
    const drop = peers[Math.floor(next() * peers.length)]!;
    if (next() < 0.3) drop.provider.ws?.close();
    await Promise.all([
      ...pages.map((page) => applyInPage(page, randomEdits(next))),
      ...peers.map(async (peer) => applyToText(peer.text, randomEdits(next))),
    ]);
  }

  const texts = () =>
    Promise.all([...pages.map(editorText), ...peers.map(async (peer) => peer.text.toString())]);
  await poll(async () => new Set(await texts()).size, 'the replicas never agreed').toBe(1);
  const [agreed] = await texts();
  expect(agreed!.length).toBeGreaterThan(0);

  // Everyone leaves; the service's stored copy is what the replicas agreed on, also after a restart.
  for (const page of pages) await page.getByRole('button', { name: 'Close slate' }).click();
  for (const peer of peers) peer.provider.destroy();
  const slatePath = `/organizations/${orgId}/channels/${channelId}/code-sessions/${sessionId}`;
  await poll(
    async () =>
      (await ann.call<{ active_connection_count: number }>('GET', slatePath)).active_connection_count,
  ).toBe(0);
  expect(await storedText(sessionId)).toBe(agreed);

  await service.stop({ keepData: true });
  service = await startService({
    web: web!.dir,
    dataDir,
    extraArgs: ['--listen', `127.0.0.1:${service.port}`],
  });
  expect(await storedText(sessionId)).toBe(agreed);
}
