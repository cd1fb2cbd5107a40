// The desktop shell as people run it: under an ordinary account, where the web engine's sandbox is
// on (the other shell tests run as root, where it cannot be). The engine's processes are the shell's
// own helper program (zelto-chat-engine); a page must load, sign in and show a channel through it.
//
// Runs only as root (to start the shell as another account, made here when missing) with the shell
// built and the local service's default port free: the compiled interface calls 127.0.0.1:8787.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdirSync, chownSync, copyFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startService, type RunningService } from '../support/service';
import {
  connect,
  freePort,
  portIsFree,
  SHELL_BIN,
  shellProcessesOf,
  stop,
  type RunningApp,
} from '../support/shell';
import { until } from '../support/wait';

const ENGINE_BIN = join(dirname(SHELL_BIN), 'zelto-chat-engine');
const ACCOUNT = 'zelto-sandbox';
const runnable =
  process.getuid?.() === 0 && existsSync(ENGINE_BIN) && existsSync(SHELL_BIN) && (await portIsFree(8787));

/** The account's user id, made as a system account without a login when it does not exist yet. */
function account(): number {
  const known = spawnSync('id', ['-u', ACCOUNT], { encoding: 'utf8' });
  if (known.status === 0) return Number(known.stdout.trim());
  spawnSync('useradd', ['--system', '--shell', '/usr/sbin/nologin', ACCOUNT], { stdio: 'inherit' });
  return Number(spawnSync('id', ['-u', ACCOUNT], { encoding: 'utf8' }).stdout.trim());
}

describe.skipIf(!runnable)('the desktop shell under an ordinary account', () => {
  let service: RunningService;
  let dir: string;
  let home: string;
  let uid: number;
  let shell: ChildProcess;
  let app: Pick<RunningApp, 'browser' | 'page'>;
  let output = '';

  beforeAll(async () => {
    uid = account();
    service = await startService({ seed: 'demo', dev: true, extraArgs: ['--listen', '127.0.0.1:8787'] });
    // The build folder may not be readable by the account: the programs are copied out together.
    dir = mkdtempSync(join(tmpdir(), 'zelto-sandboxed-'));
    for (const program of [SHELL_BIN, ENGINE_BIN])
      copyFileSync(program, join(dir, program.split('/').pop()!));
    home = join(dir, 'home');
    mkdirSync(home);
    chownSync(home, uid, uid);
    chmodSync(dir, 0o755);
    const port = await freePort();
    shell = spawn(
      'runuser',
      [
        '-u',
        ACCOUNT,
        '--',
        'env',
        '-i',
        `HOME=${home}`,
        'PATH=/usr/bin:/bin',
        'QT_QPA_PLATFORM=offscreen',
        `QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:${port}`,
        join(dir, 'zelto-chat'),
      ],
      { stdio: ['ignore', 'pipe', 'pipe'] },
    );
    shell.stdout!.on('data', (c: Buffer) => (output += c.toString()));
    shell.stderr!.on('data', (c: Buffer) => (output += c.toString()));
    app = await connect(port, () => {
      if (shell.exitCode !== null) throw new Error(`zelto-chat exited (${shell.exitCode}):\n${output}`);
    });
  });

  afterAll(async () => {
    await app?.browser.close().catch(() => {});
    if (shell) await stop(shell);
    spawnSync('pkill', ['-KILL', '-u', ACCOUNT]);
    await service?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('signs in and shows a channel, with the page in the shell’s own sandboxed helper', async () => {
    const { page } = app;
    await page.getByRole('textbox', { name: 'Email' }).fill('ava@example.com');
    await page.getByRole('button', { name: 'Continue with email' }).click();
    await until('the code step', async () =>
      (await page.getByText('Check your email').isVisible()) ? true : undefined,
    );
    const mails = (await (
      await fetch(`${service.baseUrl}/api/v1/dev/mailbox?email=${encodeURIComponent('ava@example.com')}`)
    ).json()) as { otp: string; purpose: string }[];
    await page.getByLabel('One-time code').fill(mails.find((mail) => mail.purpose === 'login')!.otp);
    await page.getByRole('button', { name: 'Verify and continue' }).click();
    const general = page
      .locator('aside')
      .first()
      .getByRole('link', { name: /general/ });
    await until('the sidebar', async () => ((await general.isVisible()) ? true : undefined));
    await general.click();
    await until('the channel', async () =>
      (await page.getByText('I think we should page messages 50 at a time.').isVisible()) ? true : undefined,
    );
    // The page's processes are the helper's, without the sandbox turned off.
    expect(shellProcessesOf({ home }, join(dir, 'zelto-chat-engine'))).not.toHaveLength(0);
    expect(output).not.toMatch(/no-sandbox|Trace\/breakpoint/);
  });
});
