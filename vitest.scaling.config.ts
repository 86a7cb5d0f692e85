import { defineConfig } from 'vitest/config';

// The growth-ratio tests: timings compared within one run, so nothing else runs beside them.
export default defineConfig({
  test: {
    include: ['ui/render/scaling.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 300000,
  },
});
