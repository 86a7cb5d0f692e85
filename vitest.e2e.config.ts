import { defineConfig } from 'vitest/config';

// End-to-end tests drive the real binary under Xvfb through WebKitWebDriver. They share
// one display and one session bus, so they run one file at a time.
export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.e2e.ts'],
    environment: 'node',
    globalSetup: ['tests/e2e/global-setup.ts'],
    fileParallelism: false,
    maxWorkers: 1,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
