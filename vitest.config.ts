import { defineConfig } from 'vitest/config';
import { cmakeProjectVersion } from './vite.config';

// Unit tests of the page's modules. Files that need a DOM opt in with
// `// @vitest-environment jsdom` at their top. The growth-ratio tests compare timings within
// one run, so they run on their own (vitest.scaling.config.ts), not beside other files.
export default defineConfig({
  test: {
    include: ['ui/**/*.test.ts', 'ui/**/*.test.tsx'],
    exclude: ['ui/render/scaling.test.ts', '**/node_modules/**'],
    environment: 'node',
    testTimeout: 30000,
  },
  define: { __QUILLORA_VERSION__: JSON.stringify(cmakeProjectVersion()), __QUILLORA_TEST_HOOKS__: 'true' },
});
