// Self-updates of the desktop app end to end: a release is packaged and signed with a key made for
// this test, served from the local service's /updates/, found, verified and installed by the running
// app, and "Restart now" starts the new version. The test builds of the app (zelto-chat-e2e at the
// current version, zelto-chat-e2e-next at 99.0.0) take the update endpoint and key from the test.
import { spawnSync } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  closeApp,
  connect,
  disconnect,
  endSession,
  exited,
  invoke,
  launchApp,
  shellProcessesOf,
  startSession,
  type Session,
} from '../support/shell';
import { until } from '../support/wait';
import { REPO_ROOT, startService, type RunningService } from '../support/service';

const CURRENT = join(REPO_ROOT, 'build/bin/zelto-chat-e2e');
const NEXT = join(REPO_ROOT, 'build/bin/zelto-chat-e2e-next');
const RELEASE_TOOL = join(REPO_ROOT, 'build/bin/zelto-release');
const PACKAGE = join(REPO_ROOT, 'tools/package.sh');

function run(program: string, args: string[]): string {
  const result = spawnSync(program, args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${program} ${args.join(' ')} failed:\n${result.stderr}`);
  return result.stdout;
}

describe('desktop self-update', () => {
  let session: Session;
  let service: RunningService;
  let work: string;
  let env: NodeJS.ProcessEnv;
  const installed: string[] = [];

  /** An install folder of the current version under `name`; answers its program. */
  function installApp(name: string): string {
    run(PACKAGE, ['--program', CURRENT, '--out', join(work, name), '--folder-only', '--allow-dev-key']);
    const program = join(work, name, 'zelto-chat', 'zelto-chat');
    installed.push(program);
    return program;
  }

  beforeAll(async () => {
    for (const needed of [CURRENT, NEXT, RELEASE_TOOL]) {
      if (!existsSync(needed)) throw new Error(`${needed} is missing: build it with \`make build\``);
    }
    work = mkdtempSync(join(tmpdir(), 'zelto-updates-'));
    const publicKey = join(work, 'release.pub');
    const secretKey = join(work, 'release.key');
    run(RELEASE_TOOL, ['keygen', '--public-key', publicKey, '--secret-key', secretKey]);

    const updates = join(work, 'updates');
    mkdirSync(updates);
    run(PACKAGE, ['--program', NEXT, '--out', join(work, 'release'), '--allow-dev-key']);
    const name = readdirSync(join(work, 'release')).find((f) => f.endsWith('.tar.gz'))!;
    copyFileSync(join(work, 'release', name), join(updates, name));
    service = await startService({ updates });
    run(RELEASE_TOOL, [
      'sign',
      '--secret-key',
      secretKey,
      '--package',
      join(updates, name),
      '--version',
      '99.0.0',
      '--url',
      `${service.baseUrl}/updates/${name}`,
      '--notes',
      'A release made by the test.',
    ]);

    // The same release with one byte of its package changed, under its own manifest.
    const tampered = readFileSync(join(updates, name));
    const middle = Math.floor(tampered.length / 2);
    tampered[middle] = tampered[middle]! ^ 0x01;
    writeFileSync(join(updates, `tampered-${name}`), tampered);
    const manifest = JSON.parse(readFileSync(join(updates, 'manifest.json'), 'utf8')) as {
      platforms: Record<string, { url: string }>;
    };
    for (const entry of Object.values(manifest.platforms))
      entry.url = `${service.baseUrl}/updates/tampered-${name}`;
    writeFileSync(join(updates, 'tampered.json'), JSON.stringify(manifest));

    session = await startSession({ tray: false });
    env = {
      ZELTO_TEST_UPDATE_ENDPOINT: `${service.baseUrl}/updates/manifest.json`,
      ZELTO_TEST_UPDATE_PUBKEY: run(RELEASE_TOOL, ['pubkey', '--public-key', publicKey]).trim(),
    };
  });

  afterAll(async () => {
    await endSession(session, installed);
    await service?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it('installs a signed release at once and restarts into it', async () => {
    const program = installApp('app');
    const app = await launchApp(session, env, [], program);
    const folder = join(work, 'app');
    try {
      await app.page.getByText('Update 99.0.0 is ready').waitFor({ timeout: 90_000 });
      expect(await app.page.getByText('Restart to finish updating.').isVisible()).toBe(true);
      expect(readFileSync(join(folder, 'zelto-chat', 'VERSION'), 'utf8')).toBe('99.0.0\n');
      // This process still runs the old code; the old folder waits beside the new one.
      expect(await invoke(app.page, 'plugin:app|version')).toEqual(['ok', '0.5.0']);
      expect(readdirSync(folder).filter((f) => f.startsWith('.zelto-chat.previous-'))).toHaveLength(1);

      const ended = exited(app.process);
      // The page goes away with the click.
      void app.page
        .getByRole('button', { name: 'Restart now' })
        .click()
        .catch(() => {});
      expect(await ended).toBe(0);
    } finally {
      await closeApp(app);
    }

    // The restarted copy is not our child: it is the new program in the same folder.
    const fresh = await until('the new version to start', () => shellProcessesOf(session, program)[0]);
    const { browser, page } = await connect(app.port);
    try {
      expect(await invoke(page, 'plugin:app|version')).toEqual(['ok', '99.0.0']);
      // The package brought the engine's helper program, and the new version's page runs in it (its
      // processes keep no environment to tell the session by, but the folder is this test's own).
      const helper = realpathSync(join(folder, 'zelto-chat', 'zelto-chat-engine'));
      const helpers = readdirSync('/proc').filter((pid) => {
        try {
          return /^\d+$/.test(pid) && readlinkSync(`/proc/${pid}/exe`) === helper;
        } catch {
          return false; // ended while we looked
        }
      });
      expect(helpers).not.toHaveLength(0);
      await until('the old version to be removed', () =>
        readdirSync(folder).some((f) => f.startsWith('.')) ? undefined : true,
      );
    } finally {
      await disconnect(browser);
      process.kill(fresh, 'SIGTERM');
      await until('the new version to end', () =>
        shellProcessesOf(session, program).length ? undefined : true,
      );
    }
  });

  it('refuses a tampered package, and the installed app still starts', async () => {
    const program = installApp('tampered-app');
    const folder = join(work, 'tampered-app');
    const tamperedEnv = { ...env, ZELTO_TEST_UPDATE_ENDPOINT: `${service.baseUrl}/updates/tampered.json` };
    let app = await launchApp(session, tamperedEnv, [], program);
    try {
      await until(
        'the refusal',
        () =>
          app.output().includes("the update's signature was refused: the signature does not match the data")
            ? true
            : undefined,
        60_000,
      );
      expect(await app.page.getByText('Update 99.0.0 is ready').count()).toBe(0);
      expect(readFileSync(join(folder, 'zelto-chat', 'VERSION'), 'utf8')).toBe('0.5.0\n');
      expect(readdirSync(folder)).toEqual(['zelto-chat']);
      expect(await closeApp(app)).toBe(0);

      app = await launchApp(session, tamperedEnv, [], program);
      expect(await invoke(app.page, 'plugin:app|version')).toEqual(['ok', '0.5.0']);
    } finally {
      await closeApp(app);
    }
  });
});
