import { defineConfig } from 'vitest/config';

// Unit tests of the page's modules. Files that need a DOM opt in with
// `// @vitest-environment jsdom` at their top.
export default defineConfig({
  test: {
    include: ['ui/**/*.test.ts', 'ui/**/*.test.tsx'],
    environment: 'node',
    testTimeout: 30000,
  },
});
