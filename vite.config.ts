import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { emojiImages } from './tools/emojiImages.ts';

// Build-time settings come from ZELTO_* environment variables. The API base URL defaults to the
// local service so that a plain `make build` talks to `make run`'s service; set it to "" to build
// without one (the interface then warns once at start-up).
process.env.ZELTO_API_BASE_URL ??= 'http://127.0.0.1:8787';

// Brotli and gzip copies beside each text file of the build ("x.js.br", "x.js.gz"), for web servers
// that answer with a stored encoding instead of compressing each response. The desktop shell
// serves the files as they are (its engine takes no encoded answers from the app's own scheme), so
// the builds of `make` and of the tests leave them out with PRECOMPRESS=0: only shipping needs them.
// (Not a ZELTO_* variable: those are baked into the bundle.)
function precompress(): Plugin {
  const compressible = /\.(html|js|css|svg|json|txt|ico|webmanifest)$/;
  let outDir = 'dist';
  return {
    name: 'zelto-precompress',
    apply: () => process.env.PRECOMPRESS !== '0',
    configResolved: (config) => void (outDir = resolve(config.root, config.build.outDir)),
    closeBundle() {
      for (const entry of readdirSync(outDir, { recursive: true, withFileTypes: true })) {
        if (!entry.isFile() || !compressible.test(entry.name)) continue;
        const file = join(entry.parentPath, entry.name);
        const bytes = readFileSync(file);
        const brotli = brotliCompressSync(bytes, {
          params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
        });
        const gzip = gzipSync(bytes, { level: 9 });
        if (brotli.length < bytes.length) writeFileSync(`${file}.br`, brotli);
        if (gzip.length < bytes.length) writeFileSync(`${file}.gz`, gzip);
      }
    },
  };
}

const unitFiles = ['{core,state,kit,messaging,slates,ui}/**/*.test.{ts,tsx}'];

export default defineConfig({
  envPrefix: 'ZELTO_',
  publicDir: 'assets',
  plugins: [react(), emojiImages(), precompress()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The desktop shell's engine is Chromium 102.
    target: 'chrome102',
    cssTarget: 'chrome102',
    sourcemap: false,
  },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          include: unitFiles,
          environment: 'jsdom',
          setupFiles: ['./vitest.setup.ts'],
          // A screen test renders, types and waits on mocked answers; on a busy shared machine that
          // can take seconds, and a slow pass is not a fault.
          testTimeout: 20_000,
          hookTimeout: 20_000,
        },
      },
      {
        extends: true,
        test: {
          name: 'integration',
          include: ['tests/integration/**/*.test.{ts,tsx}'],
          environment: 'node',
          testTimeout: 30_000,
          hookTimeout: 60_000,
        },
      },
      {
        extends: true,
        test: {
          name: 'e2e',
          include: ['tests/e2e/**/*.test.ts'],
          setupFiles: ['tests/support/e2eSetup.ts'],
          environment: 'node',
          testTimeout: 120_000,
          hookTimeout: 120_000,
          fileParallelism: false,
          // A real browser and service on a shared machine: a test that fails once is run once more
          // (the log shows the retry, and a second failure fails the layer).
          retry: 1,
        },
      },
    ],
  },
});
