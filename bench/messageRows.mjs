// Benchmark of drawing one page of 50 message rows with the message actions (reaction pills as
// buttons, "Add reaction", the hover toolbar mounted only while a row is hovered) against the same
// rows without them, drawn to markup in the same run (a toolbar mounted on every row, not just the
// hovered one, made it almost four times the baseline). Run by `make bench`.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { runnerImport } from 'vite';

// React's production build, as the app ships it.
process.env.NODE_ENV = 'production';
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ROWS = Number(process.env.ZELTO_BENCH_ROWS ?? 50);
const ROUNDS = Number(process.env.ZELTO_BENCH_ROUNDS ?? 60);

// Style sheets mean nothing to markup drawn in Node: each one loads as an empty module.
const noStyles = {
  name: 'no-styles',
  enforce: 'pre',
  resolveId: (id) => (id.endsWith('.css') ? '\0style' : null),
  load: (id) => (id === '\0style' ? 'export default "";' : null),
};
const { module: page } = await runnerImport(resolve(root, 'bench/messageRows.page.tsx'), {
  configFile: false,
  plugins: [noStyles],
  logLevel: 'error',
});
const draw = page.drawRows(ROWS);

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
const timed = (run) => {
  const start = performance.now();
  run();
  return performance.now() - start;
};

let sink = 0;
const plain = [];
const withActions = [];
// Alternating rounds, so a busy machine slows both alike; the first rounds warm up.
for (let round = 0; round < ROUNDS + 10; round += 1) {
  const p = timed(() => (sink += draw(false)));
  const a = timed(() => (sink += draw(true)));
  if (round >= 10) {
    plain.push(p);
    withActions.push(a);
  }
}
const plainMs = median(plain);
const actionsMs = median(withActions);
console.log(`${ROWS} message rows drawn to markup, median of ${ROUNDS} rounds`);
console.log(
  `${'with the message actions'.padEnd(28)} ${actionsMs.toFixed(3).padStart(8)} ms   ` +
    `baseline (without) ${plainMs.toFixed(3).padStart(8)} ms   ratio ${(actionsMs / plainMs).toFixed(2)}x`,
);
if (sink < 0) console.log(sink);
