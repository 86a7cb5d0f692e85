// How long the code of the first document opened in a freshly started app stays uncoloured
// after the document shows, with the open dialog up for about as long as a person takes to pick
// a file. Each run starts a new app; prints every run and the median.
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/render/first-colour.app.bench.ts
// Environment: QUILLORA_BENCH_RUNS=5; QUILLORA_BENCH_DIALOG_MS=1500 (how long the dialog is up);
// QUILLORA_BENCH_BINARY=path measures another build.
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { launchApp, quitAll } from '../../tests/e2e/harness';
import { figure } from '../figure';

const RUNS = Number(process.env.QUILLORA_BENCH_RUNS ?? 5);
const DIALOG_MS = Number(process.env.QUILLORA_BENCH_DIALOG_MS ?? 1500);
/** Past the idle time of the colouring worker, so that each open starts from none running. */
const SETTLE_MS = 7000;

const DOCUMENT = [
  '# Code',
  '',
  'Two blocks, in two languages.',
  '',
  '```js',
  'const x = 1;',
  'function f(a) { return a * 2; }',
  '```',
  '',
  '```python',
  'def g(x):',
  '    return x + 1',
  '```',
  '',
].join('\n');

afterAll(quitAll);

it('colours the code of the first document opened', async () => {
  const times: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const home = mkdtempSync(join(tmpdir(), 'quillora-colour-'));
    mkdirSync(join(home, 'Documents'), { recursive: true });
    const file = join(home, 'Documents', 'code.md');
    writeFileSync(file, DOCUMENT);
    const binary = process.env.QUILLORA_BENCH_BINARY;
    const app = await launchApp({ home, dialogAnswers: [file], ...(binary ? { binary } : {}) });
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace', 30000);
    await new Promise((res) => setTimeout(res, SETTLE_MS));
    // The dialog's answer is held back for the time a person would take.
    await app.exec(
      `const plain = window.fetch;
       const hold = arguments[0];
       window.fetch = (url, init) => {
         const reply = plain(url, init);
         return String(url).includes('dialog_open') ? reply.then((r) => new Promise((res) => setTimeout(() => res(r), hold))) : reply;
       };
       const seen = (window.__colour = { shown: 0, coloured: 0 });
       const tick = () => {
         const code = document.querySelector('.markdown-content pre code');
         if (code && !seen.shown) seen.shown = performance.now();
         if (code && code.hasAttribute('data-highlighted')) seen.coloured = performance.now();
         else requestAnimationFrame(tick);
       };
       window.__quilloraDispatch('menu-event', JSON.stringify('open_file'));
       requestAnimationFrame(tick);`,
      DIALOG_MS,
    );
    const seen = await app.waitFor<{ shown: number; coloured: number }>('return window.__colour.coloured ? window.__colour : null', 'the coloured code', 30000);
    await app.quit();
    times.push(seen.coloured - seen.shown);
    console.log(`run ${run + 1}: code coloured ${(seen.coloured - seen.shown).toFixed(0)} ms after the document showed`);
  }
  const median = [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)]!;
  console.log(`median of ${RUNS} runs, the dialog up for ${DIALOG_MS} ms: code coloured ${median.toFixed(0)} ms after the document showed`);
  figure({ section: 'open', figure: 'first document: code coloured after it shows', value: median, unit: 'ms' });
}, 600_000);
