// Runs the pipeline benchmark inside WebKitGTK (MiniBrowser under Xvfb, driven by
// WebKitWebDriver) and prints the figures:
//   node bench/render/webkit.bench.mjs [sizes in MB, comma-separated; default 1,4]
import { build } from 'vite';
import { createServer } from 'node:http';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { extname, join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import { remote } from 'webdriverio';

const sizes = process.argv[2] ?? '1,4';
const extra = process.argv[3] ? `&${process.argv[3]}` : '';
const outDir = mkdtempSync(join(tmpdir(), 'quillora-bench-'));
await build({
  configFile: false,
  logLevel: 'error',
  root: resolve('bench/render/webkit'),
  base: './',
  build: { outDir, emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 8192 },
  worker: { format: 'es' },
});

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = createServer((req, res) => {
  const file = join(outDir, decodeURIComponent(new URL(req.url, 'http://x').pathname));
  if (!existsSync(file) || file.endsWith('/')) return res.writeHead(404).end();
  res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const httpPort = server.address().port;

const display = ':' + (90 + Math.floor(Math.random() * 9));
const xvfb = spawn('Xvfb', [display, '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
await new Promise((r) => setTimeout(r, 1000));
const env = { ...process.env, DISPLAY: display, ...(process.env.BENCH_ENV ? Object.fromEntries(process.env.BENCH_ENV.split(',').map((kv) => kv.split('='))) : {}) };
const driverPort = 4400 + Math.floor(Math.random() * 500);
const driver = spawn('WebKitWebDriver', [`--port=${driverPort}`], { env, stdio: 'ignore' });
await new Promise((r) => setTimeout(r, 1500));

let browser;
try {
  browser = await remote({
    hostname: '127.0.0.1',
    port: driverPort,
    logLevel: 'error',
    capabilities: {
      'webkitgtk:browserOptions': { binary: '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser', args: ['--automation'] },
    },
  });
  await browser.url(`http://127.0.0.1:${httpPort}/index.html?sizes=${sizes}${extra}`);
  const end = Date.now() + 20 * 60 * 1000;
  let result;
  while (Date.now() < end) {
    // A busy page can leave a poll unanswered for a while; keep polling.
    result = await browser.execute(() => window.benchResult).catch(() => result);
    if (result?.done) break;
    await new Promise((r) => setTimeout(r, 1000));
  }
  const webkitVersion = await browser.execute(() => navigator.userAgent);
  console.log(webkitVersion);
  console.log(JSON.stringify(result, (k, v) => (typeof v === 'number' ? (k.startsWith('ratio') ? Math.round(v * 100) / 100 : Math.round(v * 10) / 10) : v), 2));
} finally {
  await browser?.deleteSession().catch(() => {});
  driver.kill();
  xvfb.kill();
  server.close();
}
