import { defineConfig } from 'vitest/config';

// Global search in the real app against grep: same display, bus and binary as the end-to-end
// tests. Run: npx vitest run --config bench/search/vitest.config.ts
export default defineConfig({
  test: {
    include: ['bench/search/*.bench.ts'],
    environment: 'node',
    globalSetup: ['tests/e2e/global-setup.ts'],
    fileParallelism: false,
    maxWorkers: 1,
    testTimeout: 900_000,
    hookTimeout: 600_000,
  },
});
