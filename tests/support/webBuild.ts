// The production interface built once for an end-to-end file into a temporary directory, with an
// empty API base URL so that every service call is relative to the page's own origin (the service
// serves the build itself with --web).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { REPO_ROOT } from './service';

export function buildInterface(): { dir: string; remove: () => void } {
  const dir = mkdtempSync(join(tmpdir(), 'zelto-web-'));
  const build = spawnSync('npx', ['vite', 'build', '--outDir', dir, '--logLevel', 'error'], {
    cwd: REPO_ROOT,
    // The test runner sets NODE_ENV=test; the page under test is the production build.
    env: { ...process.env, ZELTO_API_BASE_URL: '', NODE_ENV: 'production' },
    encoding: 'utf8',
  });
  if (build.status !== 0) throw new Error(`interface build failed:\n${build.stdout}\n${build.stderr}`);
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
