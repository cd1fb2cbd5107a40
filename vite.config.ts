import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { emojiImages } from './tools/emojiImages.ts';

// Build-time settings come from ZELTO_* environment variables. The API base URL defaults to the
// local service so that a plain `make build` talks to `make run`'s service; set it to "" to build
// without one (the interface then warns once at start-up).
process.env.ZELTO_API_BASE_URL ??= 'http://127.0.0.1:8787';

const unitFiles = ['{core,state,kit,messaging,slates,ui}/**/*.test.{ts,tsx}'];

export default defineConfig({
  envPrefix: 'ZELTO_',
  publicDir: 'assets',
  plugins: [react(), emojiImages()],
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
          environment: 'node',
          testTimeout: 120_000,
          hookTimeout: 120_000,
          fileParallelism: false,
        },
      },
    ],
  },
});
