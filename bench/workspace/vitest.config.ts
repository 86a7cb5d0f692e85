import { defineConfig } from 'vitest/config';

// Benchmarks in the real app: same display, bus and binary as the
// end-to-end tests. Run: npx vitest run --config bench/workspace/vitest.config.ts
export default defineConfig({
  test: {
    include: ['bench/workspace/*.bench.ts', 'bench/render/*.app.bench.ts', 'bench/pdf/*.app.bench.ts', 'bench/editor/*.app.bench.ts', 'bench/startup/*.app.bench.ts'],
    environment: 'node',
    globalSetup: ['tests/e2e/global-setup.ts'],
    fileParallelism: false,
    maxWorkers: 1,
    // The hostile-input run opens some sixty documents and waits ten times its budget on each
    // input known to be slow: about ten minutes on a loaded machine.
    testTimeout: 1_800_000,
    hookTimeout: 600_000,
  },
});
