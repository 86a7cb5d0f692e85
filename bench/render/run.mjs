// Runs a TypeScript benchmark script through Vite's module runner:
//   node bench/render/run.mjs bench/render/pipeline.bench.ts [sizes in MB...]
import { runnerImport } from 'vite';
import { resolve } from 'node:path';
import { spawnSync } from 'node:child_process';

// jsdom keeps several gigabytes alive while sanitizing multi-megabyte documents; give the
// benchmark room instead of Node's default heap limit.
if (!process.execArgv.some((a) => a.startsWith('--max-old-space-size'))) {
  const child = spawnSync(process.execPath, ['--max-old-space-size=12288', ...process.argv.slice(1)], { stdio: 'inherit' });
  process.exit(child.status ?? 1);
}

const [script] = process.argv.slice(2);
if (!script) {
  console.error('usage: node bench/render/run.mjs <bench script> [args]');
  process.exit(2);
}
await runnerImport(resolve(script), { configFile: false, logLevel: 'error' });
