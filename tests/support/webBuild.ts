// The production interface built for the local service to serve itself (--web): with an empty API
// base URL every call is relative to the page's own origin, so nothing depends on knowing the
// service's port before the build.
import { spawnSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { REPO_ROOT } from './service';

/** Builds the interface into a new temporary directory and answers it; the caller removes it. */
export function buildInterfaceForService(): string {
  const webDir = mkdtempSync(join(tmpdir(), 'zelto-web-'));
  const build = spawnSync('npx', ['vite', 'build', '--outDir', webDir, '--logLevel', 'error'], {
    cwd: REPO_ROOT,
    // The test runner sets NODE_ENV=test; the page under test is the production build.
    env: { ...process.env, ZELTO_API_BASE_URL: '', NODE_ENV: 'production' },
    encoding: 'utf8',
  });
  if (build.status !== 0) throw new Error(`interface build failed:\n${build.stdout}\n${build.stderr}`);
  return webDir;
}
