import { defineConfig } from 'vitest/config';

// The growth-ratio tests: timings compared within one run, so nothing else runs beside them.
// A stall of the machine can still spoil one measurement; a test that fails is measured again
// (a step that really grows faster than its input fails every time: about ×16 for ×4).
export default defineConfig({
  define: { __QUILLORA_TEST_HOOKS__: 'true' },
  test: {
    include: ['ui/render/scaling.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 300000,
    retry: 2,
    // Lets each measurement start after a full collection (see scaling.test.ts).
    execArgv: ['--expose-gc'],
  },
});
