// Runs a TypeScript benchmark script through Vite's module runner:
//   node bench/render/run.mjs bench/render/pipeline.bench.ts [sizes in MB...]
import { runnerImport } from 'vite';
import { resolve } from 'node:path';

const [script] = process.argv.slice(2);
if (!script) {
  console.error('usage: node bench/render/run.mjs <bench script> [args]');
  process.exit(2);
}
await runnerImport(resolve(script), { configFile: false, logLevel: 'error' });
