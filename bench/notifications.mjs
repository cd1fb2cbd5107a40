// Benchmark of the new-message check: the decision and the preview text for 1000 incoming messages
// (a mix of plain text, Markdown, mentions, links and long bodies across 20 channels with every
// notification preference), next to the same run's baseline of parsing those 1000 realtime frames,
// which every message costs anyway. Also printed: the share of one 60 Hz frame. Run by `make bench`.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { runnerImport } from 'vite';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const MESSAGES = Number(process.env.ZELTO_BENCH_MESSAGES ?? 1000);
const ROUNDS = Number(process.env.ZELTO_BENCH_ROUNDS ?? 200);
const FRAME_MS = 1000 / 60;

const { module: rules } = await runnerImport(resolve(root, 'messaging/notifications/notificationRules.ts'));
const { module: events } = await runnerImport(resolve(root, 'core/realtimeEvents.ts'));

const me = '0b7f5c1e-4a3d-4e2f-9c1a-2b3c4d5e6f70';
const other = '1c8a6d2f-5b4e-4f30-8d2b-3c4d5e6f7081';
const prefs = ['all', 'mentions', 'none', null];
const channels = Array.from({ length: 20 }, (_, i) => ({
  id: `c${i}`,
  name: i % 5 === 0 ? null : `channel-${i}`,
  is_muted: i % 7 === 0,
  notification_pref: prefs[i % prefs.length],
}));
const bodies = [
  'Quick question about the release',
  `**Heads up** @{${me}} — the build is _green_ again, see [the run](https://ci.example/run/42)`,
  `> quoted\n\n- one\n- two @{${other}}\n\n\`code\` and ![chart](/files/chart.png)`,
  'A long update. '.repeat(40),
  '😀 emoji 🎉 '.repeat(30),
];
const frames = Array.from({ length: MESSAGES }, (_, i) =>
  JSON.stringify({
    type: 'message.created',
    data: {
      id: `m${i}`,
      channel_id: `c${i % channels.length}`,
      author_id: i % 9 === 0 ? me : other,
      author_name: i % 11 === 0 ? null : 'Ada Lovelace',
      body: bodies[i % bodies.length],
      created_at: new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString(),
      parent_message_id: i % 4 === 0 ? 'm0' : null,
      reply_count: 0,
      is_pinned: false,
      reactions: [],
      attachments: [],
    },
  }),
);
const messages = frames.map((frame) => events.parseRealtimeEvent(frame).message);
const inputs = (i) => ({
  myId: me,
  notificationsEnabled: true,
  activeOrgId: 'org',
  channels,
  routeChannelId: 'c1',
  attended: i % 2 === 0,
});

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
const timed = (run) => {
  const start = performance.now();
  run();
  return performance.now() - start;
};

let sink = 0;
const parse = () => {
  for (const frame of frames) sink += events.parseRealtimeEvent(frame) ? 1 : 0;
};
const check = () => {
  for (let i = 0; i < messages.length; i += 1) {
    sink += rules.newMessageAnnouncement(messages[i], inputs(i))?.body.length ?? 0;
  }
};
// Rounds alternate between the two, so a busy machine slows both alike; the first rounds warm up.
const parseTimes = [];
const checkTimes = [];
for (let round = 0; round < ROUNDS + 20; round += 1) {
  const p = timed(parse);
  const c = timed(check);
  if (round >= 20) {
    parseTimes.push(p);
    checkTimes.push(c);
  }
}
const parseMs = median(parseTimes);
const checkMs = median(checkTimes);
const announced = messages.filter((m, i) => rules.newMessageAnnouncement(m, inputs(i))).length;

console.log(
  `new-message check for ${MESSAGES} messages (${announced} announced), median of ${ROUNDS} rounds`,
);
console.log(
  `${'decision + preview'.padEnd(28)} ${checkMs.toFixed(3).padStart(8)} ms   ` +
    `baseline (parsing the frames) ${parseMs.toFixed(3).padStart(8)} ms   ratio ${(checkMs / parseMs).toFixed(2)}x`,
);
console.log(
  `${'share of one 60 Hz frame'.padEnd(28)} ${((checkMs / FRAME_MS) * 100).toFixed(1).padStart(7)} %`,
);
if (sink < 0) console.log(sink);
