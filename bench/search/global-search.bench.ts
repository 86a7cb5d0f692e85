// Global search in the real app over 2,000 Markdown files (about 23 MB in 40 folders),
// against `grep -ri -c` over the same files in the same run. Prints figures.
//
// Each run types a new query into the panel's field (as an input event) and times until its
// first results are painted (the panel draws a long list a screenful first, then slice by
// slice), and until the whole list is in the page, split at the marks the search leaves: the
// 200 ms timer that folds typing into one run (left out of the figures compared with grep),
// the bridge and the native search, and showing the results.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { launchApp, quitAll } from '../../tests/e2e/harness';
import { figure } from '../figure';

const FOLDERS = 40;
const FILES_PER_FOLDER = 50;
const FILE_BYTES = 11_500;
const RUNS = 9;
const TIMER_MS = 200;

const WORDS = (
  'the of and to in is that for it as with was on be by this are from or at an which have not ' +
  'document reader folder search result window panel markdown editing notes review change line ' +
  'quarter budget figure table summary project meeting draft version section chapter paragraph'
).split(' ');

/** A deterministic pseudo-random sequence. */
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** Writes the corpus; file i carries marker word k (k = 0..RUNS) when i % (k + 7) === 0. */
function makeCorpus(root: string): number {
  const rnd = random(42);
  let bytes = 0;
  for (let f = 0; f < FOLDERS; f++) {
    const dir = join(root, `part-${String(Math.floor(f / 8))}`, `folder-${String(f).padStart(2, '0')}`);
    mkdirSync(dir, { recursive: true });
    for (let i = 0; i < FILES_PER_FOLDER; i++) {
      const n = f * FILES_PER_FOLDER + i;
      const lines = [`# Note ${n}`, ''];
      let size = 0;
      while (size < FILE_BYTES) {
        const words: string[] = [];
        for (let w = 0; w < 12; w++) words.push(WORDS[Math.floor(rnd() * WORDS.length)]!);
        const line = words.join(' ');
        lines.push(line.charAt(0).toUpperCase() + line.slice(1) + '.');
        size += line.length + 2;
      }
      for (let k = 0; k <= RUNS; k++) {
        if (n % (k + 7) === 0) lines.splice(2 + ((n * 31 + k * 17) % (lines.length - 2)), 0, `A line with Marker${k}word in it.`);
      }
      const text = lines.join('\n') + '\n';
      writeFileSync(join(dir, `note-${String(i).padStart(2, '0')}.md`), text);
      bytes += Buffer.byteLength(text);
    }
  }
  return bytes;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const ms = (t0: bigint) => Number(process.hrtime.bigint() - t0) / 1e6;

afterAll(quitAll);

it('searches 2,000 Markdown files', async () => {
  const home = mkdtempSync(join(tmpdir(), 'quillora-bench-'));
  const root = join(home, 'Documents', 'corpus');
  const bytes = makeCorpus(root);
  const app = await launchApp({ home, dialogAnswers: [root] });
  await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
  await app.keys('ctrl+shift+o');
  await app.waitFor(
    `const count = (n) => n.type === 'file' ? 1 : n.children.reduce((s, c) => s + count(c), 0);
     const t = window.__quilloraWorkspace.state().fileTree; return t && count(t) === ${FOLDERS * FILES_PER_FOLDER}`,
    'the tree of 2,000 files',
    60_000,
  );
  await app.keys('ctrl+shift+f');
  await app.waitFor(`return !!document.querySelector('.gsearch-field')`, 'the panel');

  /** Sets the query and resolves with the time until `expected` results are painted. */
  interface Timing {
    total: number;
    timer: number;
    answer: number;
    show: number;
    /** From the query to the frame after the whole list is in the page. */
    whole: number;
  }
  const searchInApp = (query: string, expected: number) =>
    app.execAsync<Timing>(
      `const [query, expected, done] = arguments;
      const field = document.querySelector('.gsearch-field');
      const results = document.querySelector('.gsearch-results');
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      const first = () => {
        const r = results.querySelector('.gsearch-result');
        return !!r && r.textContent.toLowerCase().includes(query.toLowerCase());
      };
      const whole = () => first() && results.querySelectorAll('.gsearch-result').length === expected;
      const start = performance.now();
      performance.clearMarks();
      let timing = null;
      const observer = new MutationObserver(() => {
        if (!timing && first()) {
          timing = {};
          requestAnimationFrame(() => {
            const mark = (name) => performance.getEntriesByName(name).pop()?.startTime ?? NaN;
            const [began, answered, painted] = [mark('global-search:start'), mark('global-search:answered'), performance.now()];
            Object.assign(timing, { total: painted - start, timer: began - start, answer: answered - began, show: painted - answered });
          });
        }
        if (!whole()) return;
        observer.disconnect();
        requestAnimationFrame(() => requestAnimationFrame(() => done({ ...timing, whole: performance.now() - start })));
      });
      observer.observe(results, { childList: true, subtree: true, characterData: true });
      setValue.call(field, query);
      field.dispatchEvent(new Event('input', { bubbles: true }));`,
      query,
      expected,
    );

  const grepMs: number[] = [];
  const appMs: number[] = [];
  const wholeMs: number[] = [];
  const timings: Timing[] = [];
  for (let run = 0; run <= RUNS; run++) {
    const word = `marker${run}word`;
    const t0 = process.hrtime.bigint();
    const out = execFileSync('grep', ['-ri', '-c', word, root], { maxBuffer: 64 << 20 }).toString();
    const grep = ms(t0);
    const files = out.split('\n').filter((l) => l && !l.endsWith(':0')).length;
    const shown = await searchInApp(word.toUpperCase(), files);
    if (run === 0) {
      console.log(`corpus: ${FOLDERS * FILES_PER_FOLDER} files, ${(bytes / 1e6).toFixed(1)} MB; first query: ${files} files found`);
      continue; // warm-up: fills the file-system cache for both sides
    }
    grepMs.push(grep);
    appMs.push(shown.total - shown.timer);
    wholeMs.push(shown.whole - shown.timer);
    timings.push(shown);
  }
  const g = median(grepMs);
  const a = median(appMs);
  const part = (k: keyof Timing) => median(timings.map((t) => t[k])).toFixed(1);
  console.log(`grep -ri -c                     median ${g.toFixed(1)} ms  (${grepMs.map((x) => x.toFixed(1)).join(', ')})`);
  console.log(`app, run start to results shown median ${a.toFixed(1)} ms  (${appMs.map((x) => x.toFixed(1)).join(', ')})`);
  console.log(`app, run start to whole list    median ${median(wholeMs).toFixed(1)} ms  (${wholeMs.map((x) => x.toFixed(1)).join(', ')})`);
  console.log(`  medians: typing timer ${part('timer')} ms (${TIMER_MS} by design), bridge and native search ${part('answer')} ms, results shown ${part('show')} ms; query to painted ${part('total')} ms`);
  console.log(`ratio ${(a / g).toFixed(2)} (goal: within 1.5); whole list ${(median(wholeMs) / g).toFixed(2)}`);
  figure({ section: 'search', figure: 'global search over 2,000 files, run start to results shown', value: a, unit: 'ms', anchor: 'grep -ri -c', anchorValue: g, goal: '≤ 1.5× anchor' });

  // For scale: a word in every file, 2,000 results of three lines each.
  const t0 = process.hrtime.bigint();
  execFileSync('grep', ['-ri', '-c', 'budget', root], { maxBuffer: 64 << 20 });
  const grepAll = ms(t0);
  const all = await searchInApp('Budget', FOLDERS * FILES_PER_FOLDER);
  console.log(
    `every file matching: grep ${grepAll.toFixed(1)} ms; app ${(all.total - all.timer).toFixed(1)} ms from run start to results shown ` +
      `(bridge and native ${all.answer.toFixed(1)} ms, results shown ${all.show.toFixed(1)} ms), ${(all.whole - all.timer).toFixed(1)} ms to the whole list`,
  );
});
