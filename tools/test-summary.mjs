// Sums the results of every test layer into the one closing line of `make test`.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { stripVTControlCharacters } from 'node:util';

const dir = process.argv[2];
let passed = 0;
let failed = 0;
let skipped = 0;
const rows = [];
// The failed tests of the interface layers, named with the start of their message: the log's tail is
// often all a reader of a CI run gets to see.
const failures = [];
// Tests that failed once and passed when run again: a flaky test or a fault that shows under load.
const retried = [];

function exitCode(name) {
  const f = join(dir, `${name}.rc`);
  return existsSync(f) ? Number(readFileSync(f, 'utf8').trim()) : null;
}

/** A layer's time ("4m 05s"), as tools/run-tests.sh measured it, or "" when it did not run. */
function duration(name) {
  const f = join(dir, `${name}.seconds`);
  if (!existsSync(f)) return '';
  const seconds = Number(readFileSync(f, 'utf8').trim());
  return `${Math.floor(seconds / 60)}m ${String(seconds % 60).padStart(2, '0')}s`;
}

function add(name, p, f, s, rc) {
  // A layer that failed without reporting a failing test (crash, compile error) still fails.
  if (rc !== 0 && f === 0) f = 1;
  passed += p;
  failed += f;
  skipped += s;
  rows.push(`${name.padEnd(15)} ${`${p} passed, ${f} failed, ${s} skipped`.padEnd(36)} ${duration(name)}`);
}

// The builds the layers need: timed, and one failure each when they fail.
for (const name of ['build', 'e2e-interfaces']) {
  const rc = exitCode(name);
  if (rc === null) continue;
  if (rc !== 0) failed += 1;
  rows.push(`${name.padEnd(15)} ${(rc === 0 ? 'built' : 'FAILED').padEnd(36)} ${duration(name)}`);
}

// CTest's JUnit files (the plain build and the sanitizer build): <testsuite tests=".." failures=".." skipped="..">
for (const name of ['ctest', 'sanitizers']) {
  const rc = exitCode(name);
  const xml = join(dir, `${name}.xml`);
  if (existsSync(xml)) {
    const head = readFileSync(xml, 'utf8').match(/<testsuite\b[^>]*>/)?.[0] ?? '';
    const num = (attr) => Number(head.match(new RegExp(`\\b${attr}="(\\d+)"`))?.[1] ?? 0);
    const total = num('tests');
    const f = num('failures') + num('errors');
    const s = num('skipped') + num('disabled');
    add(name, total - f - s, f, s, total === 0 ? 0 : rc);
  } else if (rc !== null) {
    add(name, 0, rc === 0 ? 0 : 1, 0, rc);
  }
}

// The fuzz targets, one result each: {"passed", "failed"}.
{
  const rc = exitCode('fuzz');
  const file = join(dir, 'fuzz.json');
  if (existsSync(file)) {
    const r = JSON.parse(readFileSync(file, 'utf8'));
    add('fuzz', r.passed, r.failed, 0, rc);
  } else if (rc !== null) {
    add('fuzz', 0, 1, 0, rc);
  }
}

for (const name of ['unit', 'integration', 'e2e']) {
  const rc = exitCode(name);
  if (rc === null) continue;
  const file = join(dir, `${name}.json`);
  if (!existsSync(file)) {
    add(name, 0, 0, 0, rc);
    continue;
  }
  const r = JSON.parse(readFileSync(file, 'utf8'));
  add(name, r.numPassedTests, r.numFailedTests, (r.numPendingTests ?? 0) + (r.numTodoTests ?? 0), rc);
  for (const file of r.testResults ?? []) {
    for (const test of file.assertionResults ?? []) {
      const messages = test.failureMessages ?? [];
      if (test.status !== 'failed' && messages.length === 0) continue;
      // A test run again after a failure has one message per attempt; each is told in short.
      const told = `${name}: ${relative(file.name)} > ${test.fullName}\n    ${messages.map(digest).join('\n    then: ')}`;
      (test.status === 'failed' ? failures : retried).push(told);
    }
  }
}

function relative(path) {
  return path.startsWith(process.cwd()) ? path.slice(process.cwd().length + 1) : path;
}

/** A failure's message in a line or two, with the place in our own code where it was raised. */
function digest(failure) {
  const lines = stripVTControlCharacters(failure)
    .split('\n')
    .map((line) => line.trim());
  const text = lines
    .filter((line) => line && !line.startsWith('at '))
    .slice(0, 3)
    .map((line) => (line.length > 400 ? `${line.slice(0, 400)}…` : line));
  const ours = lines.find(
    (line) => line.startsWith('at ') && line.includes(process.cwd()) && !line.includes('node_modules'),
  );
  return [...text, ...(ours ? [relative(ours.replace(/^at .*?\(?(\/[^)]+)\)?$/, '$1'))] : [])].join('\n    ');
}

if (retried.length > 0) console.log(`\n=== passed when run again ===\n${retried.join('\n')}`);
if (failures.length > 0) console.log(`\n=== failed ===\n${failures.join('\n')}`);
console.log('\n=== summary ===');
for (const row of rows) console.log(row);
// The sanitizer lane runs beside the others: the layers' times add up to more than the whole.
if (duration('total')) console.log(`${'whole run'.padEnd(15)} ${''.padEnd(36)} ${duration('total')}`);
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed > 0 ? 1 : 0);
