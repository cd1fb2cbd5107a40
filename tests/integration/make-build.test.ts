// A second `make build` with nothing changed runs no bundler and relinks nothing. The Makefile runs
// in a small copy of the checkout whose bundler and CMake are stand-ins that log their calls; the
// asset-table generator is the real one (an unchanged table left alone is what lets ninja skip the
// relink).
import { spawnSync } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  statSync,
  unlinkSync,
  utimesSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { REPO_ROOT } from '../support/service';

const ASSET_TABLE_BIN = process.env.ZELTO_ASSET_TABLE_BIN ?? join(REPO_ROOT, 'build/bin/zelto-asset-table');

let root: string;

function write(path: string, text = `${path}\n`): void {
  const file = join(root, path);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, text);
}

function touch(path: string): void {
  const now = new Date();
  utimesSync(join(root, path), now, now);
}

/**
 * Moves every file of the copy a minute into the past, keeping their order: a file changed after a
 * build is then newer than its outputs, however coarse the file system's clock.
 */
function age(dir = root): void {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== '.git') age(path);
    } else if (entry.isFile()) {
      const { atimeMs, mtimeMs } = statSync(path);
      utimesSync(path, atimeMs / 1000, (mtimeMs - 60_000) / 1000);
    }
  }
}

/** Runs `make build` in the copy and answers the stand-ins' calls, one line each. */
function makeBuild(env: Record<string, string> = {}): string[] {
  const log = join(root, 'calls.log');
  rmSync(log, { force: true });
  age();
  const run = spawnSync('make', ['--no-print-directory', 'build'], {
    cwd: root,
    env: { PATH: `${join(root, 'bin')}:${process.env.PATH}`, HOME: root, ...env },
    encoding: 'utf8',
  });
  if (run.status !== 0) throw new Error(`make build failed:\n${run.stdout}\n${run.stderr}`);
  return existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n') : [];
}

const BUNDLED = 'npx vite build';

beforeAll(() => {
  root = mkdtempSync(join(tmpdir(), 'zelto-make-'));
  for (const file of ['Makefile', 'tools/ui-inputs.sh', '.gitignore']) {
    mkdirSync(dirname(join(root, file)), { recursive: true });
    copyFileSync(join(REPO_ROOT, file), join(root, file));
  }
  const stub = (path: string, script: string) => {
    write(path, `#!/usr/bin/env bash\n${script}\n`);
    chmodSync(join(root, path), 0o755);
  };
  stub('tools/install-deps.sh', 'exit 0');
  stub('bin/npx', 'echo "npx $*" >> calls.log; mkdir -p dist; echo "<html>" > dist/index.html');
  stub(
    'bin/cmake',
    'echo "cmake $*" >> calls.log; [ "$1" != -S ] || { mkdir -p build; : > build/build.ninja; }',
  );
  write('package.json', '{}');
  write('package-lock.json', '{}');
  write('node_modules/.npm-ci-stamp', '');
  for (const path of ['index.html', 'core/config.ts', 'ui/App.tsx', 'ui/App.test.tsx', 'docs/notes.md'])
    write(path);
  write('service/src/main.cpp');
  const git = (...args: string[]) => spawnSync('git', args, { cwd: root, encoding: 'utf8' });
  git('init', '-q');
  git('add', '-A');
});

afterAll(() => {
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('make build builds the interface again only when it changed', () => {
  it('bundles and configures on the first run, and bundles nothing on the second', () => {
    const first = makeBuild();
    expect(first).toContain(BUNDLED);
    expect(first).toContain('cmake -S . -B build -G Ninja');
    // The programs are always handed to the build tool, which knows what of them changed.
    expect(makeBuild()).toEqual(['cmake --build build']);
  });

  // Each change is made, and the interface is built again once (or not at all), and then no more.
  it.each<[string, () => Record<string, string> | void, boolean]>([
    ['a source file changed', () => touch('core/config.ts'), true],
    ['a file added to a new folder', () => write('features/search.ts'), true],
    [
      'a file renamed, keeping its time',
      () => renameSync(join(root, 'ui/App.tsx'), join(root, 'ui/Root.tsx')),
      true,
    ],
    ['a tracked file removed', () => unlinkSync(join(root, 'index.html')), true],
    ['a build setting set', () => ({ ZELTO_WEB_URL: 'https://chat.example.com' }), true],
    ['the API base changed', () => ({ ZELTO_API_BASE_URL: 'http://127.0.0.1:9000' }), true],
    ['a unit test changed', () => touch('ui/App.test.tsx'), false],
    [
      'a document and a service source changed',
      () => (touch('docs/notes.md'), touch('service/src/main.cpp')),
      false,
    ],
  ])('%s', (_, change, bundles) => {
    makeBuild(); // the state every case starts from: built with no settings given
    const env = change() ?? {};
    expect(makeBuild(env).includes(BUNDLED)).toBe(bundles);
    expect(makeBuild(env)).not.toContain(BUNDLED);
  });
});

describe('the asset table', () => {
  // The generator's output compiled against a header of the same shape as the shell's, with a
  // program that prints every entry: each file of the build, byte for byte.
  const HEADER = `#pragma once
#include <span>
#include <string_view>
namespace zelto {
struct AssetEntry { std::string_view path; std::string_view body; };
std::span<const AssetEntry> embeddedAssets();
}
`;
  const PRINTER = `#include <cstdio>
#include "assets/assetTable.h"
int main() {
  for (const auto& e : zelto::embeddedAssets()) {
    std::printf("%.*s ", static_cast<int>(e.path.size()), e.path.data());
    for (unsigned char c : e.body) std::printf("%02x", c);
    std::printf("\\n");
  }
}
`;

  it('holds every file as it is, and is written again only when the built interface changed', () => {
    if (!existsSync(ASSET_TABLE_BIN))
      throw new Error(`${ASSET_TABLE_BIN} is missing: build it with \`make build\``);
    const dir = join(root, 'table');
    const dist = join(dir, 'dist');
    const files: Record<string, Buffer> = {
      '/index.html': Buffer.from('<!doctype html><p title="a\\b">??= é</p>\n'),
      '/assets/every-byte.bin': Buffer.from(Array.from({ length: 512 }, (_, i) => (i * 7) % 256)),
      '/empty.txt': Buffer.alloc(0),
    };
    for (const [route, bytes] of Object.entries(files)) {
      mkdirSync(dirname(join(dist, route)), { recursive: true });
      writeFileSync(join(dist, route), bytes);
    }
    // Copies for web servers are left out.
    writeFileSync(join(dist, 'index.html.br'), 'compressed');
    mkdirSync(join(dir, 'assets'));
    writeFileSync(join(dir, 'assets', 'assetTable.h'), HEADER);
    writeFileSync(join(dir, 'main.cpp'), PRINTER);
    const table = join(dir, 'assetTableData.cpp');
    const generate = () => {
      const run = spawnSync(ASSET_TABLE_BIN, [dist, table], { encoding: 'utf8' });
      expect(run.status, run.stderr).toBe(0);
      return statSync(table).mtimeMs;
    };

    generate();
    const compile = spawnSync(
      'c++',
      ['-std=c++20', '-I', dir, table, join(dir, 'main.cpp'), '-o', join(dir, 'print')],
      {
        encoding: 'utf8',
      },
    );
    expect(compile.status, compile.stderr).toBe(0);
    const printed = spawnSync(join(dir, 'print'), { encoding: 'utf8' }).stdout.trim().split('\n');
    expect(printed).toEqual(
      Object.entries(files)
        .sort(([a], [b]) => (a < b ? -1 : 1))
        .map(([route, bytes]) => `${route} ${bytes.toString('hex')}`),
    );

    // The same files written again (a bundler run that changed nothing): the table stays as it was.
    utimesSync(table, 1_000_000, 1_000_000);
    writeFileSync(join(dist, 'index.html'), files['/index.html']!);
    expect(generate()).toBe(1_000_000_000);
    writeFileSync(join(dist, 'empty.txt'), 'changed');
    expect(generate()).not.toBe(1_000_000_000);
  }, 180_000);
});
