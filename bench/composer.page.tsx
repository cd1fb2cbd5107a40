// The page side of bench/composer.mjs: the real composer beside a plain text area, and the real
// timeline opening a cached channel of rich messages beside the same rows as plain text.
import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { Provider } from 'react-redux';
import { chatApi } from '../core/chatApi';
import type { Channel, ChannelMember, Message } from '../core/records';
import { TooltipProvider } from '../kit/components/Tooltip';
import { Composer } from '../messaging/composer/Composer';
import { MessageTimeline } from '../messaging/timeline/MessageTimeline';
import { saveDraft } from '../state/drafts';
import { createAppStore, type AppStore } from '../state/store';
import '../ui/index.css';

const ORG = 'org-bench';
const USERS = [
  '00000000-0000-4000-8000-000000000001',
  '00000000-0000-4000-8000-000000000002',
  '00000000-0000-4000-8000-000000000003',
];
const NAMES = ['Ada Lovelace', 'Grace Hopper', 'Alan Turing'];

const channel = (id: string): Channel => ({
  id,
  organization_id: ORG,
  name: 'bench',
  type: 'public',
  is_archived: false,
  is_starred: false,
  is_muted: false,
  unread_count: 0,
  has_unread_mention: false,
  member_count: 3,
  last_message_at: null,
  created_at: '2026-01-01T00:00:00.000Z',
});

const members = (channelId: string): ChannelMember[] =>
  USERS.map((user_id, i) => ({
    id: `${channelId}:${user_id}`,
    channel_id: channelId,
    user_id,
    full_name: NAMES[i]!,
    email: `user${i}@example.com`,
    role: 'member',
    is_starred: false,
    is_muted: false,
  }));

const RICH_BODIES = [
  (n: number) =>
    `Shipping **build ${n}** today 🚀 — thanks @{${USERS[1]}}! See [the notes](https://example.com/${n}).`,
  (n: number) => `- first point ${n}\n- second with \`code\` 👍🏽\n- third ~~gone~~ *soon*`,
  (n: number) => `> quoted ${n}\n\nReply with 🎉🎉 and @{${USERS[2]}}`,
  (n: number) => `\`\`\`ts\nconst n = ${n};\n\`\`\`\nLooks good ❤️ 🇩🇪`,
];

/** The same length of text, without Markdown, mentions or emoji. */
const plainBody = (rich: string) => rich.replace(/[^\w\s]/g, 'x');

/** 300 messages, newest first; `run` makes every body new, so nothing was parsed before. */
function messages(channelId: string, kind: 'rich' | 'plain', run: number): Message[] {
  return Array.from({ length: 300 }, (_, i) => {
    const n = 300 - i;
    const rich = RICH_BODIES[n % RICH_BODIES.length]!(run * 1000 + n);
    return {
      id: `${channelId}-m${String(n).padStart(4, '0')}`,
      channel_id: channelId,
      author_id: USERS[n % 3]!,
      author_name: NAMES[n % 3]!,
      body: kind === 'rich' ? rich : plainBody(rich),
      created_at: new Date(Date.UTC(2026, 0, 1) + n * 400_000).toISOString(),
      parent_message_id: null,
      reply_count: 0,
      is_pinned: false,
      reactions: [{ emoji: '👍', count: 2, reacted_by_me: false, user_ids: USERS.slice(1) }],
      attachments: [],
    };
  });
}

function storeWith(channelId: string, list?: Message[]): AppStore {
  const store = createAppStore({ platformSignals: false });
  const args = { orgId: ORG, channelId };
  store.dispatch(chatApi.util.upsertQueryData('getChannel', args, channel(channelId)));
  store.dispatch(chatApi.util.upsertQueryData('listChannelMembers', args, members(channelId)));
  if (list) {
    store.dispatch(
      chatApi.util.upsertQueryData('listMessages', args, { items: list, hasReachedStart: true }),
    );
  }
  return store;
}

const host = (id: string, height: string) => {
  const element = document.createElement('div');
  element.id = id;
  element.style.cssText = `width: 900px; height: ${height}; display: flex; flex-direction: column;`;
  document.body.appendChild(element);
  return element;
};

/** Resolves after the next frame has been painted. */
const afterPaint = () =>
  new Promise<number>((resolve) =>
    requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)),
  );

// Keystroke to paint: from a typed key's event time to just after the next frame, per input.
const samples: Record<'plain' | 'rich', number[]> = { plain: [], rich: [] };
window.addEventListener(
  'keydown',
  (event) => {
    const target = event.target as HTMLElement;
    const kind = target.id === 'plain' ? 'plain' : target.closest('.ProseMirror') ? 'rich' : null;
    if (!kind || event.key.length !== 1) return;
    const start = event.timeStamp;
    void afterPaint().then((end) => samples[kind].push(end - start));
  },
  { capture: true },
);

const sampleCount = () => samples.plain.length + samples.rich.length;
const takeSamples = () => samples;

let composerRoot: Root | null = null;

async function mountInputs(): Promise<void> {
  const channelId = 'ch-compose';
  // A draft with a mention, emoji and formatting, so every keystroke carries their cost.
  await saveDraft(ORG, channelId, null, `Hello **team** @{${USERS[1]}} 👍🏽 🎉 and `);
  const area = document.createElement('textarea');
  area.id = 'plain';
  area.rows = 3;
  area.style.cssText = 'width: 900px; display: block;';
  document.body.appendChild(area);
  composerRoot = createRoot(host('rich', 'auto'));
  composerRoot.render(
    <StrictMode>
      <Provider store={storeWith(channelId)}>
        <TooltipProvider>
          <Composer orgId={ORG} channelId={channelId} />
        </TooltipProvider>
      </Provider>
    </StrictMode>,
  );
  // The editor is a chunk of its own; wait until it is on screen with the draft.
  while (!document.querySelector('#rich .ProseMirror .mention-chip')) await afterPaint();
}

let longTasks: number[] = [];
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) longTasks.push(entry.duration);
}).observe({ type: 'longtask' });

/** Opens the channel from the response cache: time to the first painted frame and the longest task. */
async function openChannel(kind: 'rich' | 'plain', run: number) {
  const channelId = `ch-${kind}-${run}`;
  const store = storeWith(channelId, messages(channelId, kind, run));
  const element = host(`timeline-${channelId}`, '800px');
  const root = createRoot(element);
  longTasks = [];
  await afterPaint();
  const start = performance.now();
  flushSync(() =>
    root.render(
      <Provider store={store}>
        <TooltipProvider>
          <MessageTimeline orgId={ORG} channelId={channelId} unreadCountOnOpen={0} />
        </TooltipProvider>
      </Provider>,
    ),
  );
  const rendered = performance.now() - start;
  const painted = (await afterPaint()) - start;
  // Whatever ran after the first frame (effects, lazy images) counts too.
  await afterPaint();
  const rows = element.querySelectorAll('[data-message-id]').length;
  root.unmount();
  element.remove();
  return { painted, longest: Math.max(rendered, ...longTasks), rows };
}

declare global {
  interface Window {
    zeltoComposerBench: {
      mountInputs: typeof mountInputs;
      sampleCount: typeof sampleCount;
      takeSamples: typeof takeSamples;
      openChannel: typeof openChannel;
    };
  }
}

window.zeltoComposerBench = { mountInputs, sampleCount, takeSamples, openChannel };
