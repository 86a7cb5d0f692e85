// Opening a 10 MB Markdown document in the real app: the time until the first screen of it
// is on screen, the time until the whole document is in and decorated, the longest stall of
// the page meanwhile, and the memory of the web process afterwards. Prints figures.
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/render/large-document.app.bench.ts
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { launchApp, quitAll } from '../../tests/e2e/harness';
import { generateDocument } from './generate';

const SIZE_MB = Number(process.env.QUILLORA_BENCH_MB ?? 10);

/** Resident memory of the WebKit web processes, in MB. */
function webProcessMemory(): number {
  const out = execFileSync('sh', ['-c', "ps -C WebKitWebProcess -o rss= || true"]).toString();
  return out.split('\n').filter(Boolean).reduce((sum, kb) => sum + Number(kb) / 1024, 0);
}

afterAll(quitAll);

it(`opens a ${SIZE_MB} MB document`, async () => {
  const home = mkdtempSync(join(tmpdir(), 'quillora-bench-'));
  mkdirSync(join(home, 'Documents'), { recursive: true });
  const doc = join(home, 'Documents', 'large.md');
  writeFileSync(doc, generateDocument(SIZE_MB * 1024 * 1024));
  const app = await launchApp({ home, dialogAnswers: [doc], env: process.env.BENCH_ENV ? Object.fromEntries(process.env.BENCH_ENV.split(',').map((kv) => kv.split('='))) : {} });
  await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
  // The page may be busy for a long while; the driver must wait for it.
  await app.browser.setTimeout({ script: 600_000 });
  const before = webProcessMemory();
  // The page records when the first blocks appear, when the document is whole (the footnote
  // list, the last block of the generated document, is in and the view has decorated it),
  // and the longest gap between frames meanwhile.
  await app.exec(
    `const start = performance.now();
     const bench = (window.__bench = { first: 0, whole: 0, stall: 0 });
     let last = start;
     const tick = () => {
       const now = performance.now();
       bench.stall = Math.max(bench.stall, now - last);
       last = now;
       const content = document.querySelector('.markdown-content');
       if (!bench.first && content && content.children.length > 0) bench.first = now - start;
       if (content && content.querySelector(':scope > section.footnotes') && content.querySelector('pre code[data-highlighted]')) {
         bench.whole = now - start;
       } else requestAnimationFrame(tick);
     };
     window.__quilloraDispatch('menu-event', JSON.stringify('open_file'));
     requestAnimationFrame(tick);`,
  );
  const result = await app.waitFor<{ first: number; whole: number; stall: number }>(
    'return window.__bench && window.__bench.whole ? window.__bench : null',
    'the whole document',
    600_000,
  );
  await new Promise((r) => setTimeout(r, 2000));
  const after = webProcessMemory();
  console.log(`document: ${SIZE_MB} MB of Markdown`);
  console.log(`first screen: ${(result.first / 1000).toFixed(2)} s`);
  console.log(`whole document in: ${(result.whole / 1000).toFixed(2)} s; longest frame gap ${(result.stall / 1000).toFixed(2)} s`);
  console.log(`web process memory: ${before.toFixed(0)} MB before, ${after.toFixed(0)} MB after`);
});
