// The production interface for the end-to-end tests, with an empty API base URL so that every service
// call is relative to the page's own origin (the service serves the build itself with --web).
// `make test` builds it once for the whole run (ZELTO_E2E_WEB, and ZELTO_E2E_WEB_HOOKS for the build
// with the test hooks); a file run on its own builds its own copy into a temporary directory.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { REPO_ROOT } from './service';

export interface BuiltInterface {
  dir: string;
  /** Removes the copy, unless it is the run's shared one. */
  remove: () => void;
}

/** The interface as shipped. */
export function buildInterface(): BuiltInterface {
  return sharedOrBuilt(process.env.ZELTO_E2E_WEB, {});
}

/** The interface with the test hooks (`ZELTO_E2E_HOOKS=1`): the outbox tests write through them. */
export function buildInterfaceWithHooks(): BuiltInterface {
  return sharedOrBuilt(process.env.ZELTO_E2E_WEB_HOOKS, { ZELTO_E2E_HOOKS: '1' });
}

function sharedOrBuilt(shared: string | undefined, settings: Record<string, string>): BuiltInterface {
  if (shared) return { dir: shared, remove: () => {} };
  const dir = mkdtempSync(join(tmpdir(), 'zelto-web-'));
  const build = spawnSync('npx', ['vite', 'build', '--outDir', dir, '--logLevel', 'error'], {
    cwd: REPO_ROOT,
    env: { ...process.env, ...interfaceSettings(settings) },
    encoding: 'utf8',
  });
  if (build.status !== 0) throw new Error(`interface build failed:\n${build.stdout}\n${build.stderr}`);
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/**
 * The environment of a test build: no API base, a production bundle (the test runner sets
 * NODE_ENV=test) and no compressed copies (the service answers the files as they are without them).
 */
function interfaceSettings(settings: Record<string, string> = {}): Record<string, string> {
  return { ZELTO_API_BASE_URL: '', NODE_ENV: 'production', PRECOMPRESS: '0', ...settings };
}
