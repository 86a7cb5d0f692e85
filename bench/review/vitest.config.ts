import { defineConfig } from 'vitest/config';
import base from '../workspace/vitest.config';

// Review mode in the real app: same display, bus and binary as the end-to-end tests.
// Run: npx vitest run --config bench/review/vitest.config.ts
export default defineConfig({ test: { ...base.test, include: ['bench/review/*.app.bench.ts'] } });
