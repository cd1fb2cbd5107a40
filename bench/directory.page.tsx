// The page side of bench/directory.mjs: the directory's people tab in real Chromium with the app's
// styles, fed a workspace of many members, timed while it mounts, scrolls, filters and re-sorts.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { Provider } from 'react-redux';
import { MemoryRouter } from 'react-router';
import { chatApi } from '../core/chatApi';
import type { OrgMember } from '../core/records';
import { TooltipProvider } from '../kit/components/Tooltip';
import { userWentOnline } from '../state/presenceSlice';
import { createAppStore } from '../state/store';
import { PeopleTab } from '../ui/directory/PeopleTab';
import '../ui/index.css';

const ORG = 'org-bench';
const FIRST = ['Ada', 'Grace', 'Linus', 'Margaret', 'Alan', 'Barbara', 'Dennis', 'Frances', 'Ken', 'Radia'];
const LAST = [
  'Lovelace',
  'Hopper',
  'Torvalds',
  'Hamilton',
  'Turing',
  'Liskov',
  'Ritchie',
  'Allen',
  'Thompson',
];

function members(count: number): OrgMember[] {
  return Array.from({ length: count }, (_, n) => ({
    id: `m${n}`,
    user_id: `u${n}`,
    full_name: `${FIRST[n % FIRST.length]} ${LAST[(n * 7) % LAST.length]} ${n}`,
    email: `person${n}@example.com`,
    role_name: n % 50 === 0 ? 'Admin' : 'Member',
    joined_at: new Date(Date.UTC(2025, 0, 1) + n * 3_600_000).toISOString(),
  }));
}

let longest = 0;
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
}).observe({ type: 'longtask', buffered: true });

const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/** Milliseconds from `step` until the next frame has been drawn, and the longest task meanwhile. */
async function timed(step: () => void | Promise<void>): Promise<{ ms: number; longestTaskMs: number }> {
  await frame();
  longest = 0;
  const started = performance.now();
  await step();
  await frame();
  const ms = performance.now() - started;
  await frame(); // long task entries arrive after the task
  return { ms, longestTaskMs: longest };
}

function typeInto(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

async function mountDirectory(count: number) {
  const store = createAppStore({ platformSignals: false });
  await store.dispatch(chatApi.util.upsertQueryData('listOrgMembers', { orgId: ORG }, members(count)));
  for (let n = 0; n < count; n += 5) store.dispatch(userWentOnline(`u${n}`));
  const host = document.createElement('div');
  host.style.cssText = 'height: 800px; display: flex; flex-direction: column';
  document.body.append(host);
  const root = createRoot(host);
  const mount = await timed(() =>
    flushSync(() =>
      root.render(
        <Provider store={store}>
          <TooltipProvider>
            <MemoryRouter>
              <PeopleTab orgId={ORG} />
            </MemoryRouter>
          </TooltipProvider>
        </Provider>,
      ),
    ),
  );
  const unmount = () => {
    root.unmount();
    host.remove();
  };
  return { host, mount, unmount };
}

export interface DirectoryResult {
  name: string;
  ms: number;
  baselineMs: number;
  longestTaskMs: number;
}

async function run(): Promise<DirectoryResult[]> {
  // The baseline: one screen of members, drawn without any virtualisation at work.
  const small = await mountDirectory(48);
  small.unmount();
  const baseline = await mountDirectory(48);
  baseline.unmount();

  const big = await mountDirectory(5000);
  const results: DirectoryResult[] = [
    { name: 'mount with 5000 members', ...big.mount, baselineMs: baseline.mount.ms },
  ];
  const grid = big.host.querySelector<HTMLElement>('[data-testid="people-grid"]')!;
  const scroll = await timed(async () => {
    for (let step = 1; step <= 40; step++) {
      grid.scrollTop = (grid.scrollHeight * step) / 40;
      await frame();
    }
  });
  results.push({
    name: 'scroll to the end in 40 steps (per step)',
    ms: scroll.ms / 40,
    longestTaskMs: scroll.longestTaskMs,
    baselineMs: baseline.mount.ms,
  });
  const field = big.host.querySelector<HTMLInputElement>('input[type="search"]')!;
  const search = await timed(() => flushSync(() => typeInto(field, 'grace')));
  results.push({ name: 'search "grace"', ...search, baselineMs: baseline.mount.ms });
  const clear = await timed(() => flushSync(() => typeInto(field, '')));
  results.push({ name: 'clear the search', ...clear, baselineMs: baseline.mount.ms });
  big.unmount();
  return results;
}

(window as unknown as { zeltoBench: unknown }).zeltoBench = { run };
