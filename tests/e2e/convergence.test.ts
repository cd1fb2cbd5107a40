// Convergence under a random schedule: three members, each in their own Chromium page against the real
// service, send from the composer and through the REST interface, edit, delete, react, reply in threads,
// go offline for a while, reload, switch channels and page back into history, all overlapping, and the
// service restarts once in the middle. Afterwards, with everyone online and every outbox empty, each
// page's view of each channel must match the service's own list: the same messages in the same order,
// none missing or doubled, with the service's bodies, edit marks, reaction counts and reply counts.
//
// The schedule comes from a seeded generator: ZELTO_SEED picks it (printed at the start and in every
// failure), so a failing run can be repeated with the same operations (their timing still varies).
// ZELTO_CONVERGENCE_MS sets how long the schedule runs; ZELTO_CONVERGENCE_WEB names an interface already
// built with the test hooks (`make soak` builds it once for all its runs). The counts of operations and divergences are
// written to test-results/convergence/<seed>.json for `make soak`.
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { buildInterfaceWithHooks, outboxRows, RestartableService, signInPage } from '../support/outboxDriver';
import { REPO_ROOT } from '../support/service';
import { until } from '../support/wait';
import type { BuiltInterface } from '../support/webBuild';
import { createWorkspace, type Person } from '../support/workspace';

const SEED = Number(process.env.ZELTO_SEED ?? 23);
const SCHEDULE_MS = Number(process.env.ZELTO_CONVERGENCE_MS ?? 75_000);
/** Messages written into each channel before the schedule, so that its history spans several pages. */
const HISTORY = 70;
/** How long the pages get to catch up with the service before a difference counts. */
const SETTLE_MS = 90_000;
const EMOJI = ['👍', '🎉', '👀'];
const RESULTS = join(REPO_ROOT, 'test-results', 'convergence');

/** mulberry32: a small, fast generator whose whole state is one 32-bit number. */
function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (min: number, max: number) => min + Math.floor(next() * (max - min + 1)),
    pick: <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)]!,
    /** A key of `weights`, chosen in proportion to its weight. */
    weighted: <K extends string>(weights: Record<K, number>): K => {
      const entries = Object.entries(weights) as [K, number][];
      let roll = next() * entries.reduce((sum, [, w]) => sum + w, 0);
      for (const [key, weight] of entries) if ((roll -= weight) < 0) return key;
      return entries[entries.length - 1]![0];
    },
  };
}
type Random = ReturnType<typeof generator>;

interface Channel {
  id: string;
  name: string;
}

interface Member {
  index: number;
  name: string;
  person: Person;
  context: BrowserContext;
  page: Page;
  random: Random;
  channel: Channel;
  /** When an offline spell ends (0 while online). */
  onlineAt: number;
  written: number;
}

/** A message as the service lists it, reduced to what a page shows. */
interface ServiceMessage {
  id: string;
  author_id: string;
  body: string;
  edited_at: string | null;
  reply_count: number;
  reactions: { emoji: string; count: number; user_ids: string[] }[];
  created_at: string;
}

/** A row of a page's timeline, read from its DOM. */
interface ShownRow {
  id: string;
  body: string;
  edited: boolean;
  reactions: Record<string, number>;
  replies: number;
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
/**
 * How long one step may wait for its page: three pages, a browser and the service share a busy
 * two-core machine, where a page can stall for seconds without anything being wrong.
 */
const STEP_MS = 30_000;

/** Where the channel composer is and what lies on top of its middle: why a click on it could not land. */
async function composerState(page: Page): Promise<string> {
  const probe = page.evaluate(() => {
    const editor = document.querySelector('[data-composer="channel"] .ProseMirror');
    if (!editor) return 'not in the page';
    const r = editor.getBoundingClientRect();
    const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    const covered = top && !editor.contains(top) ? `covered by ${top.outerHTML.slice(0, 160)}` : 'uncovered';
    return `${Math.round(r.width)}x${Math.round(r.height)} at ${Math.round(r.x)},${Math.round(r.y)}, ${covered}`;
  });
  return probe.catch((error: Error) => `(no answer: ${error.message.split('\n')[0]})`);
}

async function screenshot(page: Page, name: string): Promise<string> {
  const file = join(RESULTS, name);
  mkdirSync(RESULTS, { recursive: true });
  return page.screenshot({ path: file, timeout: 10_000 }).then(
    () => file,
    () => '(none)',
  );
}

let web: BuiltInterface | undefined;
let service: RestartableService | undefined;
let browser: Browser | undefined;
/** The run's counts for `make soak`; a run that stops before the comparison counts one divergence. */
const result = {
  seed: SEED,
  operations: 0,
  divergences: 1,
  details: ['the run stopped before the comparison'],
  schedule: [] as string[],
  views: [] as { member: string; channel: string; shown: string[]; service: string[] }[],
};

beforeAll(async () => {
  console.log(`convergence: seed ${SEED} (ZELTO_SEED=${SEED} repeats this schedule)`);
  web = process.env.ZELTO_CONVERGENCE_WEB
    ? { dir: process.env.ZELTO_CONVERGENCE_WEB, remove: () => {} }
    : buildInterfaceWithHooks();
  service = await RestartableService.start(web.dir);
  browser = await launchChromium();
});

afterAll(async () => {
  mkdirSync(RESULTS, { recursive: true });
  writeFileSync(join(RESULTS, `${SEED}.json`), JSON.stringify(result));
  await browser?.close();
  await service?.down();
  if (service) rmSync(service.dataDir, { recursive: true, force: true });
  web?.remove();
});

describe('convergence under a random schedule', () => {
  it(`shows every member the service's messages after a random schedule (seed ${SEED})`, async () => {
    const svc = service!;
    const log = result.schedule;
    let operations = 0;
    let restarting = false;
    let restarts = 0;
    let aborted = false;
    const started = Date.now();
    const note = (text: string) => {
      operations += 1;
      result.operations = operations;
      log.push(`${((Date.now() - started) / 1000).toFixed(1).padStart(6)}s ${text}`);
    };
    /** The failure's message: the seed, what differed and the last operations of the schedule. */
    const failure = (what: string[]) => {
      // The operations on the messages named, wherever they fell in the schedule.
      const named = what.flatMap((w) =>
        [...w.matchAll(/message (\S+)(?: \("([^"]*)"\))?/g)].flatMap(([, id, body]) =>
          body ? [id!, `"${body}"`] : [id!],
        ),
      );
      const related = log.filter((line) => named.some((name) => line.includes(name)));
      return new Error(
        [
          `seed ${SEED} (repeat with ZELTO_SEED=${SEED}; the whole schedule is in ${RESULTS}/${SEED}.json):`,
          ...what.slice(0, 15),
          ...(what.length > 15 ? [`… and ${what.length - 15} more`] : []),
          ...(related.length ? ['the operations on these messages:', ...related.slice(-20)] : []),
          'the last operations:',
          ...log.slice(-20),
        ].join('\n'),
      );
    };

    // The workspace: three members in two channels.
    const { orgId, people } = await createWorkspace(
      svc.baseUrl,
      ['ada.cv@example.com', 'bo.cv@example.com', 'cy.cv@example.com'],
      `converge-${SEED}`,
    );
    const names = ['Ada', 'Bo', 'Cy'];
    for (const [i, person] of people.entries())
      await person.call('PATCH', '/users/me', { full_name: names[i] });
    const channels: Channel[] = [];
    for (const name of ['north', 'south']) {
      const made = await people[0]!.call<{ id: string }>('POST', `/organizations/${orgId}/channels`, {
        name,
        type: 'public',
        member_ids: people.slice(1).map((p) => p.id),
      });
      channels.push({ id: made.id, name });
    }
    const messagesPath = (channel: Channel) => `/organizations/${orgId}/channels/${channel.id}/messages`;
    for (const channel of channels)
      for (let n = 0; n < HISTORY; n++)
        await people[n % 3]!.call('POST', messagesPath(channel), { body: `history ${channel.name} ${n}` });

    // The pages, signed in the way the sign-in screen does (with the refresh cookie), at the first channel.
    const members: Member[] = [];
    for (const [index, person] of people.entries()) {
      const context = await browser!.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      await page.goto(`${svc.baseUrl}/login`);
      await signInPage(page, svc.baseUrl, person.email);
      const random = generator(SEED * 7919 + index + 1);
      const channel = channels[0]!;
      await page.goto(`${svc.baseUrl}/chat/${channel.id}`);
      await waitForChannel(page, channel);
      members.push({
        index,
        name: names[index]!,
        person,
        context,
        page,
        random,
        channel,
        onlineAt: 0,
        written: 0,
      });
    }

    /** A random top-level message of the channel from the service's newest page (the member's own if asked). */
    async function someMessage(member: Member, channel: Channel, own: boolean) {
      const list = await member.person.call<ServiceMessage[]>('GET', `${messagesPath(channel)}?limit=50`);
      const mine = own ? list.filter((m) => m.author_id === member.person.id) : list;
      // Mostly recent ones: they are the ones on screen.
      return mine.length
        ? mine[Math.min(mine.length - 1, Math.floor(member.random.next() ** 2 * mine.length))]
        : undefined;
    }

    const bodyFor = (member: Member) => `${member.name.toLowerCase()} ${SEED} ${(member.written += 1)}`;

    async function step(member: Member): Promise<void> {
      const { random, page } = member;
      const who = member.name;
      const channel = random.next() < 0.3 ? random.pick(channels) : member.channel;
      const op = random.weighted({
        compose: 6,
        post: 4,
        edit: 2,
        remove: 1.5,
        react: 3,
        reply: 2,
        offline: member.onlineAt ? 0 : 1,
        reload: member.onlineAt || restarting ? 0 : 0.7,
        switch: 2,
        pageBack: 1.2,
      });
      switch (op) {
        case 'compose': {
          const body = bodyFor(member);
          note(`${who} types "${body}" in #${member.channel.name} and presses Enter`);
          const editor = page.locator('[data-composer="channel"] .ProseMirror');
          await editor.click({ timeout: STEP_MS });
          await page.keyboard.type(body, { delay: random.int(0, 15) });
          await page.keyboard.press('Enter');
          return;
        }
        case 'post': {
          const body = bodyFor(member);
          note(`${who} posts "${body}" to #${channel.name} through the API`);
          await member.person.call('POST', messagesPath(channel), { body });
          return;
        }
        case 'edit': {
          const message = await someMessage(member, channel, true);
          if (!message) return;
          const body = `${message.body.replace(/ edited \d+$/, '')} edited ${random.int(1, 999)}`;
          note(`${who} edits ${message.id} in #${channel.name} to "${body}"`);
          await member.person.call('PATCH', `${messagesPath(channel)}/${message.id}`, { body });
          return;
        }
        case 'remove': {
          const message = await someMessage(member, channel, true);
          if (!message) return;
          note(`${who} deletes ${message.id} ("${message.body}") in #${channel.name}`);
          await member.person.call('DELETE', `${messagesPath(channel)}/${message.id}`);
          return;
        }
        case 'react': {
          const message = await someMessage(member, channel, false);
          if (!message) return;
          const emoji = random.pick(EMOJI);
          const mine = message.reactions.some(
            (r) => r.emoji === emoji && r.user_ids.includes(member.person.id),
          );
          note(`${who} ${mine ? 'takes back' : 'adds'} ${emoji} on ${message.id} in #${channel.name}`);
          if (mine)
            await member.person.call(
              'DELETE',
              `${messagesPath(channel)}/${message.id}/reactions/${encodeURIComponent(emoji)}`,
            );
          else
            await member.person.call('POST', `${messagesPath(channel)}/${message.id}/reactions`, { emoji });
          return;
        }
        case 'reply': {
          const message = await someMessage(member, channel, false);
          if (!message) return;
          const body = bodyFor(member);
          note(`${who} replies "${body}" to ${message.id} in #${channel.name}`);
          await member.person.call('POST', messagesPath(channel), { body, parent_message_id: message.id });
          return;
        }
        case 'offline': {
          const spell = random.int(1_000, 6_000);
          note(`${who} goes offline for ${spell} ms`);
          member.onlineAt = Date.now() + spell;
          await member.context.setOffline(true);
          return;
        }
        case 'reload': {
          note(`${who} reloads #${member.channel.name}`);
          await page.reload();
          await waitForChannel(page, member.channel);
          return;
        }
        case 'switch': {
          const next = channels.find((c) => c !== member.channel)!;
          note(`${who} opens #${next.name} from the sidebar`);
          await sidebarRow(page, next.name).click({ timeout: STEP_MS });
          member.channel = next;
          await waitForChannel(page, next);
          return;
        }
        case 'pageBack': {
          const times = random.int(1, 3);
          note(`${who} scrolls #${member.channel.name} up ${times} time(s), then back down`);
          const timeline = page.locator(`[data-timeline="${member.channel.id}"]`);
          for (let i = 0; i < times; i++) {
            await timeline.evaluate((el) => (el.scrollTop = 0), undefined, { timeout: STEP_MS });
            await wait(random.int(200, 1_200));
          }
          if (random.next() < 0.6) {
            await wait(random.int(200, 1_500));
            await timeline.evaluate((el) => (el.scrollTop = el.scrollHeight), undefined, {
              timeout: STEP_MS,
            });
          }
          return;
        }
      }
    }

    async function run(member: Member): Promise<void> {
      while (Date.now() - started < SCHEDULE_MS && !aborted) {
        if (member.onlineAt && Date.now() >= member.onlineAt) {
          note(`${member.name} comes back online`);
          member.onlineAt = 0;
          await member.context.setOffline(false);
        }
        const restartsBefore = restarts;
        const restartingBefore = restarting;
        try {
          await step(member);
        } catch (error) {
          const text = String((error as Error).message ?? error)
            .split('\n')[0]!
            .slice(0, 200);
          log.push(`        ${member.name}: that step failed: ${text}`);
          if (restartingBefore || restarting || restarts !== restartsBefore) {
            // A call to the stopped service, or a reload that met it: the browser's error page is
            // loaded again, and the comparison at the end shows whether anything was lost.
            if ((await member.page.locator(`[data-timeline="${member.channel.id}"]`).count()) === 0) {
              while (restarting) await wait(200);
              note(`${member.name} loads #${member.channel.name} again after the restart`);
              await member.page.goto(`${svc.baseUrl}/chat/${member.channel.id}`);
              await waitForChannel(member.page, member.channel);
            }
          } else {
            // Outside the restart every step must work: a page that stopped short is a fault.
            aborted = true;
            throw failure([
              `${member.name}'s step failed (offline: ${!!member.onlineAt}): ${text}`,
              `its composer: ${await composerState(member.page)}`,
              `its screen: ${await screenshot(member.page, `${SEED}-${member.name}.png`)}`,
            ]);
          }
        }
        await wait(member.random.int(50, 900));
      }
    }

    async function restartOnce(): Promise<void> {
      const random = generator(SEED);
      await wait(SCHEDULE_MS * (0.35 + 0.3 * random.next()));
      restarting = true;
      restarts += 1;
      note('the service stops');
      await svc.down();
      await wait(random.int(500, 3_000));
      await svc.up();
      note('the service is back');
      restarting = false;
    }

    await Promise.all([...members.map(run), restartOnce()]);

    // Everyone online, every page on a working screen, every outbox empty.
    for (const member of members) {
      if (member.onlineAt) note(`${member.name} comes back online`);
      member.onlineAt = 0;
      await member.context.setOffline(false);
      if ((await member.page.locator(`[data-timeline="${member.channel.id}"]`).count()) === 0) {
        // A reload that fell into the restart left the browser's error page: the member loads again.
        note(`${member.name} reloads a page that did not load`);
        await member.page.goto(`${svc.baseUrl}/chat/${member.channel.id}`);
        await waitForChannel(member.page, member.channel);
      }
    }
    for (const member of members)
      await until(
        `${member.name}'s outbox to empty`,
        async () => ((await outboxRows(member.page)).length === 0 ? true : undefined),
        SETTLE_MS,
      ).catch(async (error: Error) => {
        const rows = await outboxRows(member.page);
        throw failure([`${error.message}: ${JSON.stringify(rows)}`]);
      });

    // The service's lists, all of them (the history is short enough).
    const truth = new Map<string, ServiceMessage[]>();
    for (const channel of channels)
      truth.set(channel.id, await wholeChannel(people[0]!, messagesPath(channel)));

    const divergences: string[] = [];
    const settled = Date.now() + SETTLE_MS;
    for (const member of members) {
      for (const channel of channels) {
        if (member.channel !== channel) {
          await sidebarRow(member.page, channel.name).click({ timeout: 30_000 });
          member.channel = channel;
        }
        await waitForChannel(member.page, channel);
        const expected = truth.get(channel.id)!;
        // The pages catch up in parallel: after the first wait, each channel gets a shorter one.
        const deadline = Math.max(settled, Date.now() + 15_000);
        let found: string[];
        let shown: ShownRow[];
        for (;;) {
          shown = await shownRows(member.page, channel);
          found = compare(shown, expected).map((d) => `seed ${SEED}, ${member.name}, #${channel.name}: ${d}`);
          if (found.length === 0 || Date.now() > deadline) break;
          await wait(500);
        }
        divergences.push(...found);
        // Both lists side by side in the result file, for finding where they part.
        if (found.length)
          result.views.push({
            member: member.name,
            channel: channel.name,
            shown: shown.map((row) => `${row.id} ${row.body}`),
            service: expected.map((m) => `${m.id} ${m.body}`),
          });
      }
    }

    Object.assign(result, { divergences: divergences.length, details: divergences });
    console.log(`convergence: seed ${SEED}, ${operations} operations, ${divergences.length} divergences`);
    if (divergences.length > 0) throw failure(divergences);
  }, 600_000);
});

/** A row of the sidebar by its label (an unread count may follow it). */
const sidebarRow = (page: Page, name: string) =>
  page
    .locator('nav[aria-label="Conversations"]')
    .getByRole('link', { name: new RegExp(`^${name}( \\d+)?$`) });

/** Waits until the page shows the channel's timeline with its composer. */
async function waitForChannel(page: Page, channel: Channel): Promise<void> {
  await page.locator(`[data-timeline="${channel.id}"]`).waitFor({ state: 'visible', timeout: 30_000 });
  await page.locator('[data-composer="channel"] .ProseMirror').waitFor({ state: 'visible', timeout: 30_000 });
}

/** Every top-level message of a channel, oldest first, as the service lists them. */
async function wholeChannel(person: Person, path: string): Promise<ServiceMessage[]> {
  const all: ServiceMessage[] = [];
  for (;;) {
    const oldest = all[all.length - 1];
    const cursor = oldest
      ? `&before=${encodeURIComponent(oldest.created_at)}&before_id=${encodeURIComponent(oldest.id)}`
      : '';
    const page = await person.call<ServiceMessage[]>('GET', `${path}?limit=100${cursor}`);
    all.push(...page);
    if (page.length < 100) return all.reverse();
  }
}

/** The channel's rows as the page draws them, oldest first. */
function shownRows(page: Page, channel: Channel): Promise<ShownRow[]> {
  return page.evaluate((channelId) => {
    const timeline = document.querySelector(`[data-timeline="${channelId}"]`);
    return [...(timeline?.querySelectorAll<HTMLElement>('[data-message-id]') ?? [])].map((row) => ({
      id: row.dataset.messageId ?? '',
      body: row.querySelector('.message-body')?.textContent?.trim() ?? '',
      edited: !!row.querySelector('.message-edited-inline'),
      reactions: Object.fromEntries(
        [...row.querySelectorAll<HTMLElement>('[data-reaction]')].map((pill) => [
          pill.dataset.reaction ?? '',
          Number(pill.querySelector('.tabular-nums')?.textContent ?? NaN),
        ]),
      ),
      replies: Number.parseInt(
        row.querySelector('[data-thread-summary] span.text-link')?.textContent ?? '0',
        10,
      ),
    }));
  }, channel.id);
}

/**
 * What differs between a page's rows and the service's list. A page shows the newest messages and as
 * much older history as it has paged back to: its rows must be exactly the newest ones of the service's
 * list, at least one page of them (50, or all when there are fewer), each as the service has it.
 */
function compare(shown: ShownRow[], expected: ServiceMessage[]): string[] {
  const out: string[] = [];
  const byId = new Map(expected.map((m) => [m.id, m]));
  const seen = new Set<string>();
  for (const row of shown) {
    if (seen.has(row.id)) out.push(`message ${row.id} ("${row.body}") is shown twice`);
    seen.add(row.id);
    if (!byId.has(row.id)) out.push(`message ${row.id} ("${row.body}") is shown but not on the service`);
  }
  // A row the service no longer has is reported above; it does not stand for one of the service's.
  const kept = shown.filter((row) => byId.has(row.id)).length;
  const tail = expected.slice(Math.max(0, expected.length - Math.max(kept, 50)));
  for (const message of tail)
    if (!seen.has(message.id)) out.push(`message ${message.id} ("${message.body}") is missing`);
  if (out.length) return out;

  for (const [i, row] of shown.entries()) {
    const message = tail[i]!;
    if (row.id !== message.id) {
      out.push(
        `row ${i} is ${row.id} ("${row.body}") where the service has ${message.id} ("${message.body}")`,
      );
      break;
    }
    if (row.body !== message.body)
      out.push(`message ${row.id} reads "${row.body}", the service has "${message.body}"`);
    if (row.edited !== !!message.edited_at)
      out.push(`message ${row.id} is ${row.edited ? '' : 'not '}marked edited, the service says otherwise`);
    const reactions = Object.fromEntries(message.reactions.map((r) => [r.emoji, r.count]));
    if (JSON.stringify(sorted(row.reactions)) !== JSON.stringify(sorted(reactions)))
      out.push(
        `message ${row.id} has reactions ${JSON.stringify(row.reactions)}, the service ${JSON.stringify(reactions)}`,
      );
    if (row.replies !== message.reply_count)
      out.push(`message ${row.id} shows ${row.replies} replies, the service has ${message.reply_count}`);
  }
  return out;
}

const sorted = (record: Record<string, number>) =>
  Object.fromEntries(Object.entries(record).sort(([a], [b]) => a.localeCompare(b)));
