// The first document opened in a freshly started app against the second one: the longest gap
// between frames from the open request until the document is whole, and where the time of that
// frame went (the page's own steps in its performance timeline against the rest: the tab
// opening, style, layout, painting). A long document also gives the time until its first piece
// arrives from the render worker. Each run starts a new app; prints every run and the medians.
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/render/first-open.app.bench.ts
// Environment: QUILLORA_BENCH_SIZES=3KB,262KB (as in large-document.app.bench.ts: "<n>KB" is
// n×1000 characters cut at a blank line, "<n>MB" n MiB); QUILLORA_BENCH_RUNS=5;
// QUILLORA_BENCH_DELAY=ms between the welcome screen showing and the open (1000; the idle
// warm-up of the page is meant to be over by then); QUILLORA_BENCH_BINARY=path measures another build.
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { launchApp, quitAll, type App } from '../../tests/e2e/harness';
import { generateDocument } from './generate';
import { STEPS as OPEN_STEPS } from './frames';

const SIZES = (process.env.QUILLORA_BENCH_SIZES ?? '3KB,262KB').split(',');
const RUNS = Number(process.env.QUILLORA_BENCH_RUNS ?? 5);
const DELAY = Number(process.env.QUILLORA_BENCH_DELAY ?? 1000);

/** The page's timeline entries looked at inside the longest frame: the view's mount and a short document's render, then those of every open. */
const STEPS = { mount: 'quillora:mount', render: 'quillora:render', ...OPEN_STEPS };

interface Open {
  stall: number;
  whole: number;
  firstPiece: number | null;
  /**
   * Milliseconds of the longest frame covered by each step (the view's mount holds the render
   * of a short document); `before` is the time until the first step in it (the file read's
   * answer, the workspace's render of the new tab), `after` the time after the last (style,
   * layout, painting), `other` what no step covers in all.
   */
  work: Record<keyof typeof STEPS | 'before' | 'after' | 'other', number>;
}

function documentOf(size: string, seed: number): string {
  const m = /^([\d.]+)(KB|MB)$/i.exec(size);
  if (!m) throw new Error(`unknown size ${size}`);
  // A different heading per document, so the second open is not the same text.
  const head = `# Document ${seed}\n\n`;
  if (m[2]!.toUpperCase() === 'MB') return head + generateDocument(Number(m[1]) * 1024 * 1024);
  const chars = Math.round(Number(m[1]) * 1000);
  const text = generateDocument(chars);
  return head + text.slice(0, text.lastIndexOf('\n\n', chars) + 2);
}

afterAll(quitAll);

/** Opens the next dialog answer and waits until the document is in, coloured and decorated. */
async function openNext(app: App, seed: number): Promise<Open> {
  await app.exec(
    `const start = performance.now();
     const bench = (window.__open = { start, whole: 0, stall: 0, longest: null });
     let last = start;
     const tick = () => {
       const now = performance.now();
       if (now - last > bench.stall) { bench.stall = now - last; bench.longest = [last, now]; }
       last = now;
       const content = document.querySelector('.markdown-content');
       const done = content && content.children.length > 0 && !content.hasAttribute('aria-busy') && content.querySelector(':scope > section.footnotes, :scope > markdown-part > section.footnotes');
       const codes = done ? content.querySelectorAll('pre code') : [];
       if (done && codes.length > 0 && codes[codes.length - 1].hasAttribute('data-highlighted') && content.querySelector('h1')?.textContent === 'Document ' + arguments[0]) bench.whole = now - start;
       else requestAnimationFrame(tick);
     };
     window.__quilloraDispatch('menu-event', JSON.stringify('open_file'));
     requestAnimationFrame(tick);`,
    seed,
  );
  const r = await app.waitFor<{ start: number; whole: number; stall: number; longest: [number, number] }>(
    'return window.__open && window.__open.whole ? window.__open : null',
    'the whole document',
    300_000,
  );
  const spans = await app.exec<Record<string, [number, number][]>>(
    `const spans = {};
     for (const name of arguments[0]) spans[name] = performance.getEntriesByName(name).map((e) => [e.startTime, e.startTime + e.duration]);
     return spans;`,
    Object.values(STEPS),
  );
  const [from, to] = r.longest;
  const overlap = (name: string) => (spans[name] ?? []).reduce((s, [a, b]) => s + Math.max(0, Math.min(to, b) - Math.max(from, a)), 0);
  const work = Object.fromEntries(Object.entries(STEPS).map(([k, name]) => [k, overlap(name)])) as Open['work'];
  // Steps nest (sanitizing inside renders and slices, a render inside the mount): what they
  // cover is the union of their spans inside the frame.
  const inside = Object.values(STEPS)
    .flatMap((name) => spans[name] ?? [])
    .map(([a, b]): [number, number] => [Math.max(from, a), Math.min(to, b)])
    .filter(([a, b]) => b > a)
    .sort((x, y) => x[0] - y[0]);
  let covered = 0;
  let reach = from;
  for (const [a, b] of inside) {
    covered += Math.max(0, b - Math.max(a, reach));
    reach = Math.max(reach, b);
  }
  work.before = inside.length ? inside[0]![0] - from : to - from;
  work.after = inside.length ? to - reach : 0;
  work.other = to - from - covered;
  const firstPiece = await app.exec<number | null>(
    `const p = performance.getEntriesByName('quillora:piece').map((e) => e.startTime + e.duration);
     return p.length ? Math.min(...p) - arguments[0] : null;`,
    r.start,
  );
  return { stall: r.stall, whole: r.whole, firstPiece, work };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const ms = (x: number) => `${x.toFixed(0)} ms`;
const workLine = (w: Open['work']) =>
  Object.entries(w)
    .filter(([, v]) => v >= 1)
    .map(([k, v]) => `${k} ${v.toFixed(0)}`)
    .join(', ');

it(`opens ${SIZES.join(', ')} first in a fresh app, then a second one`, async () => {
  const rows: string[] = [];
  for (const size of SIZES) {
    const root = mkdtempSync(join(tmpdir(), 'quillora-first-'));
    const firsts: Open[] = [];
    const seconds: Open[] = [];
    for (let run = 0; run < RUNS; run++) {
      const home = join(root, `run${run}`);
      mkdirSync(join(home, 'Documents'), { recursive: true });
      const a = join(home, 'Documents', 'first.md');
      const b = join(home, 'Documents', 'second.md');
      writeFileSync(a, documentOf(size, 1));
      writeFileSync(b, documentOf(size, 2));
      const binary = process.env.QUILLORA_BENCH_BINARY;
      const launch = () => launchApp({ home, dialogAnswers: [a, b], ...(binary ? { binary } : {}) });
      // On a loaded machine the driver now and then fails to create its session: once more.
      const app = await launch().catch(launch);
      await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace', 30000);
      await app.browser.setTimeout({ script: 300_000 });
      await new Promise((res) => setTimeout(res, DELAY));
      const first = await openNext(app, 1);
      await new Promise((res) => setTimeout(res, 1000));
      const second = await openNext(app, 2);
      await app.quit();
      firsts.push(first);
      seconds.push(second);
      const piece = (o: Open) => (o.firstPiece === null ? '' : `, first piece ${ms(o.firstPiece)}`);
      console.log(
        `${size} run ${run + 1}: first open stall ${ms(first.stall)}, whole ${ms(first.whole)}${piece(first)} [${workLine(first.work)}]; ` +
          `second open stall ${ms(second.stall)}, whole ${ms(second.whole)}${piece(second)} [${workLine(second.work)}]`,
      );
    }
    const med = (xs: Open[], k: 'stall' | 'whole') => ms(median(xs.map((x) => x[k])));
    const pieces = (xs: Open[]) => xs.flatMap((x) => (x.firstPiece === null ? [] : [x.firstPiece]));
    const mp = (xs: Open[]) => (pieces(xs).length ? ms(median(pieces(xs))) : '–');
    rows.push(
      `| ${size} | ${med(firsts, 'stall')} / ${med(seconds, 'stall')} | ${med(firsts, 'whole')} / ${med(seconds, 'whole')} | ${mp(firsts)} / ${mp(seconds)} |`,
    );
  }
  console.log(`medians of ${RUNS} runs, open ${DELAY} ms after the welcome screen showed`);
  console.log('| document | longest stall (first / second open) | whole (first / second) | first piece (first / second) |');
  console.log('|---|---|---|---|');
  for (const row of rows) console.log(row);
});
