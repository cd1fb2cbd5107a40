// Starts the real local service for a test: a random loopback port and a fresh data directory,
// both removed again by `stop()`.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const REPO_ROOT = resolve(import.meta.dirname, '../..');
export const SERVICE_BIN = process.env.ZELTO_SERVICE_BIN ?? join(REPO_ROOT, 'build/bin/zelto-service');

export interface RunningService {
  baseUrl: string; // http://127.0.0.1:<port>
  port: number;
  dataDir: string;
  process: ChildProcess;
  /** Output the service printed so far (for failure messages). */
  log: () => string;
  stop: (opts?: { keepData?: boolean }) => Promise<void>;
}

export interface ServiceOptions {
  dev?: boolean;
  seed?: 'demo';
  web?: string;
  accessTtl?: number;
  updates?: string;
  /** Accept push endpoints on the loopback address (the local push endpoints of tests). */
  pushAllowLoopback?: boolean;
  dataDir?: string; // reuse a data directory (restart tests)
  extraArgs?: string[];
  /** A command that runs the service (it must exec it, keeping the process id), e.g. prlimit. */
  wrap?: string[];
}

export async function startService(opts: ServiceOptions = {}): Promise<RunningService> {
  const dataDir = opts.dataDir ?? mkdtempSync(join(tmpdir(), 'zelto-svc-'));
  const args = ['--listen', '127.0.0.1:0', '--data', dataDir];
  if (opts.dev ?? true) args.push('--dev');
  if (opts.seed) args.push('--seed', opts.seed);
  if (opts.web) args.push('--web', opts.web);
  if (opts.accessTtl !== undefined) args.push('--access-ttl', String(opts.accessTtl));
  if (opts.updates) args.push('--updates', opts.updates);
  if (opts.pushAllowLoopback) args.push('--push-allow-loopback');
  args.push(...(opts.extraArgs ?? []));

  const [program, ...programArgs] = [...(opts.wrap ?? []), SERVICE_BIN, ...args];
  const child = spawn(program!, programArgs, { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const port = await new Promise<number>((resolvePort, reject) => {
    const onData = (chunk: Buffer) => {
      output += chunk.toString();
      const m = output.match(/listening on http:\/\/127\.0\.0\.1:(\d+)/);
      if (m) resolvePort(Number(m[1]));
    };
    child.stdout!.on('data', onData);
    child.stderr!.on('data', onData);
    child.once('exit', (code) =>
      reject(new Error(`zelto-service exited (${code}) before listening:\n${output}`)),
    );
    child.once('error', reject);
  });

  return {
    baseUrl: `http://127.0.0.1:${port}`,
    port,
    dataDir,
    process: child,
    log: () => output,
    stop: async ({ keepData = false } = {}) => {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      if (!keepData && !opts.dataDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** Signs a user in through the dev mailbox and answers its tokens. Registers the user when new. */
export async function signInWithMailbox(
  baseUrl: string,
  email: string,
): Promise<{ access_token: string; refresh_token: string }> {
  const api = `${baseUrl}/api/v1`;
  const post = (path: string, body: unknown) =>
    fetch(`${api}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
  let purpose: 'login' | 'register' = 'login';
  let res = await post('/auth/otp/send-login', { email });
  if (!res.ok) {
    purpose = 'register';
    res = await post('/auth/otp/send-register', { email });
    if (!res.ok) throw new Error(`send-register failed: ${res.status} ${await res.text()}`);
  }
  const mailbox = (await (await fetch(`${api}/dev/mailbox?email=${encodeURIComponent(email)}`)).json()) as {
    otp: string;
    purpose: string;
  }[];
  const otp = mailbox.find((m) => m.purpose === purpose)?.otp;
  if (!otp) throw new Error(`no ${purpose} code in the mailbox for ${email}`);
  const verify = await post(purpose === 'login' ? '/auth/otp/verify-login' : '/auth/otp/verify-register', {
    email,
    otp,
  });
  if (!verify.ok) throw new Error(`verify failed: ${verify.status} ${await verify.text()}`);
  return (await verify.json()) as { access_token: string; refresh_token: string };
}
