// Review mode on long documents in the real app: a generated document is committed, then
// changed in scattered places (paragraphs edited by a word, blocks deleted, paragraphs added),
// opened, and review mode switched on and off several times. For each size it prints, as
// medians over the runs, the longest gap between frames from the switch until the marks are
// in, and the time until they are (or the notice that the document is too large to compare).
// Run: npx vitest run --config bench/review/vitest.config.ts
// Sizes in KB: QUILLORA_BENCH_REVIEW_KB (default "262,1024"); runs: QUILLORA_BENCH_RUNS (default 5);
// another build: QUILLORA_BENCH_BINARY=path; wait for marks: QUILLORA_BENCH_GIVE_UP_MS (default 30000).
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { launchApp, quitAll } from '../../tests/e2e/harness';
import { generateDocument } from '../render/generate';

const SIZES_KB = (process.env.QUILLORA_BENCH_REVIEW_KB ?? '262,1024').split(',').map(Number);
const RUNS = Number(process.env.QUILLORA_BENCH_RUNS ?? 5);
/** How long a run waits for marks before it counts as "no marks". */
const GIVE_UP_MS = Number(process.env.QUILLORA_BENCH_GIVE_UP_MS ?? 30_000);

/** The committed text changed as a person editing it over a while would. */
function edited(committed: string): string {
  const sections = committed.split('\n## ');
  return sections
    .map((s, i) => {
      if (i === 0) return s;
      if (i % 40 === 0) return s.replace('This is paragraph', 'This is the edited paragraph');
      if (i % 97 === 0) return s.replace(/> \[!NOTE\]\n> Callout number \d+ with a note\.\n\n/, '');
      if (i % 113 === 0) return `${s}A paragraph written after the commit, number ${i}.\n\n`;
      return s;
    })
    .join('\n## ');
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

afterAll(quitAll);

for (const kb of SIZES_KB) {
  it(`review mode on a ${kb} KB document`, async () => {
    const home = mkdtempSync(join(tmpdir(), 'quillora-bench-'));
    const repo = join(home, 'Documents', 'repo');
    mkdirSync(repo, { recursive: true });
    const doc = join(repo, 'large.md');
    const committed = generateDocument(kb * 1024);
    writeFileSync(doc, committed);
    const git = (...args: string[]) =>
      execFileSync('git', ['-c', 'user.name=Bench', '-c', 'user.email=bench@example.com', ...args], { cwd: repo, env: { ...process.env, HOME: home } });
    git('init', '-q');
    git('add', '.');
    git('commit', '-q', '-m', 'committed');
    writeFileSync(doc, edited(committed));

    const app = await launchApp({ home, dialogAnswers: [doc], binary: process.env.QUILLORA_BENCH_BINARY });
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
    await app.browser.setTimeout({ script: 600_000 });
    await app.exec(`window.__quilloraDispatch('menu-event', JSON.stringify('open_file'))`);
    await app.waitFor(
      `const c = document.querySelector('.markdown-content');
       return !!c && !c.hasAttribute('aria-busy') && !!c.querySelector(':scope > section.footnotes, :scope > markdown-part > section.footnotes') && !!c.querySelector('pre code[data-highlighted]')`,
      'the whole document',
      300_000,
    );
    await new Promise((r) => setTimeout(r, 1500));

    // The floor under the machine's present load: the longest frame gap over 3 s of nothing.
    const idle = await app.execAsync<number>(
      `const done = arguments[0]; const start = performance.now(); let last = start, gap = 0;
       const tick = () => { const now = performance.now(); gap = Math.max(gap, now - last); last = now;
         if (now - start < 3000) requestAnimationFrame(tick); else done(gap); };
       requestAnimationFrame(tick);`,
    );
    const stalls: number[] = [];
    const times: number[] = [];
    let outcome = '';
    for (let run = 0; run < RUNS; run++) {
      // From the switch on, the page records the longest gap between frames until the marks
      // are in (or the too-large notice is shown), and when that happened.
      await app.exec(
        `const start = performance.now();
         const bench = (window.__review = { stall: 0, done: 0, marks: 0, ghosts: 0, notice: false });
         let last = start;
         const tick = () => {
           const now = performance.now();
           bench.stall = Math.max(bench.stall, now - last);
           last = now;
           const c = document.querySelector('.markdown-content');
           const marks = c ? c.querySelectorAll(':is(:scope, :scope > markdown-part) > :is(.diff-block-added, .diff-block-modified)').length : 0;
           const notice = !!c && !!c.querySelector(':scope > .diff-notice');
           const settled = c && (c.getAttribute('data-review') === 'marked' || notice || (!c.hasAttribute('data-review') && marks > 0));
           if (settled) {
             bench.done = now - start;
             bench.marks = marks;
             bench.ghosts = c.querySelectorAll(':is(:scope, :scope > markdown-part) > .diff-ghost').length;
             bench.notice = notice;
           } else if (now - start < arguments[0]) requestAnimationFrame(tick);
           else bench.done = -1;
         };
         window.__quilloraDispatch('menu-event', JSON.stringify('toggle_review'));
         requestAnimationFrame(tick);`,
        GIVE_UP_MS,
      );
      const r = await app.waitFor<{ stall: number; done: number; marks: number; ghosts: number; notice: boolean }>(
        'return window.__review && window.__review.done ? window.__review : null',
        'review marks',
        GIVE_UP_MS + 60_000,
      );
      stalls.push(r.stall);
      times.push(r.done);
      outcome =
        r.done < 0 ? `no marks within ${GIVE_UP_MS / 1000} s` : r.notice ? 'too-large notice shown' : `${r.marks} blocks marked, ${r.ghosts} removed blocks shown`;
      // Off again, and a pause so that the next run starts from a quiet page.
      await app.exec(`window.__quilloraDispatch('menu-event', JSON.stringify('toggle_review'))`);
      await app.waitFor(`return !document.querySelector('.markdown-content .diff-ghost, .markdown-content > .diff-notice, .diff-block-added, .diff-block-modified')`, 'marks cleared', 60_000);
      await new Promise((res) => setTimeout(res, 1000));
    }
    const blocks = await app.exec<number>(`const c = document.querySelector('.markdown-content'); return [...c.children].reduce((n, el) => n + (el.localName === 'markdown-part' ? el.childElementCount : 1), 0)`);
    if (process.env.QUILLORA_BENCH_TRACE) console.log(await app.exec<string>('return JSON.stringify(window.__reviewTrace || [])'));
    const reached = times.filter((t) => t >= 0);
    await app.quit();
    console.log(`  load average: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    console.log(`review, ${kb} KB document (${committed.length} characters, ${blocks} blocks), ${RUNS} runs: ${outcome}`);
    console.log(`  longest frame gap: median ${median(stalls).toFixed(0)} ms, max ${Math.max(...stalls).toFixed(0)} ms (idle page under this load: ${idle.toFixed(0)} ms)`);
    console.log(
      `  time to marks: ${reached.length ? `median ${median(reached).toFixed(0)} ms` : 'never'}${reached.length < times.length ? ` (${times.length - reached.length} runs without marks)` : ''}`,
    );
  });
}
