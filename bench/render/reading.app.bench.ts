// Reading aids in the real app, with printed figures:
//  - in-document search on a 1 MB document: for each keystroke typed into the search field,
//    the time from the key press until the frame after the search has been drawn, and how many
//    searches ran for how many keystrokes (keystrokes that arrive while a search is slow are
//    gathered into one);
//  - outline tracking on 2,000 headings: the time per scroll step of the frame that follows,
//    against measuring every heading on each step as a full re-measure would.
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/render/reading.app.bench.ts
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { launchApp, quitAll, type App } from '../../tests/e2e/harness';
import { generateProse } from './generate';

afterAll(quitAll);

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? 0;
const fmt = (ms: number) => `${ms.toFixed(1)} ms`;

/** The longest frame, and how many took over 100 ms, among the frames that ended in the page's window of time. */
const FRAMES_BETWEEN = `const [from, to] = arguments; const f = window.__searchBench.frames.filter(([t]) => t > from && t <= to).map(([, d]) => d);
  const long = window.__searchBench.frames.filter(([t, d]) => t > from && t <= to && d > 100).map(([t, d]) => Math.round(t - d - from) + '+' + Math.round(d));
  return { longest: Math.max(0, ...f), over100: f.filter((d) => d > 100).length, frames: f.length, long };`;
const fmtFrames = (f: { longest: number; over100: number; frames: number; long: string[] }) =>
  `longest frame ${fmt(f.longest)}, ${f.over100} of ${f.frames} frames over 100 ms` + (f.long.length ? ` (start+length, ms after the first key: ${f.long.join(', ')})` : '');

async function openDocument(name: string, text: string): Promise<App> {
  const home = mkdtempSync(join(tmpdir(), 'quillora-bench-'));
  mkdirSync(join(home, 'Documents'), { recursive: true });
  const doc = join(home, 'Documents', name);
  writeFileSync(doc, text);
  const app = await launchApp({ home, dialogAnswers: [doc] });
  await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
  await app.browser.setTimeout({ script: 600_000 });
  await app.keys('ctrl+o');
  await app.waitFor(
    `const c = document.querySelector('.markdown-content'); return c && c.children.length > 0 && !c.hasAttribute('aria-busy')`,
    'the whole document',
    600_000,
  );
  return app;
}

it('in-document search: time per keystroke on a 1 MB document', async () => {
  const text = generateProse(1024 * 1024);
  const app = await openDocument('search.md', text);
  await app.keys('ctrl+f');
  await app.waitFor(`return document.activeElement?.classList.contains('search-field')`, 'the search field');
  // The page times each key press until two frames later (the frame in which a gathered search
  // runs, then the one that shows it), and counts the rounds of marking.
  await app.exec(`
    const bench = (window.__searchBench = { keys: [], rounds: 0, firstKey: null });
    const content = document.querySelector('.markdown-content');
    new MutationObserver((records) => {
      if (records.some((r) => [...r.addedNodes].some((n) => n.nodeName === 'MARK'))) bench.rounds++;
    }).observe(content, { subtree: true, childList: true });
    window.addEventListener('keydown', (e) => {
      if (e.key.length !== 1 || e.ctrlKey) return;
      const start = performance.now();
      if (bench.firstKey === null) bench.firstKey = start;
      bench.lastKey = start;
      requestAnimationFrame(() => requestAnimationFrame(() => bench.keys.push(performance.now() - start)));
    }, true);
    // Every frame's length, with the time it ended, to see the frames while the marking goes on.
    bench.frames = [];
    let last = performance.now();
    const frame = (now) => { bench.frames.push([now, now - last]); last = now; requestAnimationFrame(frame); };
    requestAnimationFrame(frame);`);
  // The window is still busy with the document it just showed (its first full layout can
  // take a second): the typing starts once ten frames in a row have been short.
  await app.waitFor(
    `const f = window.__searchBench.frames.slice(-10); return f.length === 10 && f.every(([, d]) => d < 50)`,
    'the window to settle',
    120_000,
  );
  const query = 'plain story';
  await app.type(query);
  const result = await app.waitFor<{ keys: number[]; rounds: number; count: string }>(
    `const b = window.__searchBench; return b.keys.length === arguments[0] ? { ...b, count: document.querySelector('.search-count')?.textContent } : null`,
    'every keystroke timed',
    120_000,
    query.length,
  );
  // The marking goes on in slices after the last keystroke: wait until the marks stop changing.
  const total = await app.waitFor<number>(
    `const n = document.querySelectorAll('.markdown-content mark.search-highlight').length;
     const shown = (document.querySelector('.search-count')?.textContent ?? '').split('/').pop().trim();
     const key = n + ' ' + shown;
     if (window.__searchMarks !== key) window.__searchMarks = key, window.__searchMarksAt = performance.now();
     return n > 0 && String(n) === shown && performance.now() - window.__searchMarksAt > 3000 ? n : null`,
    'the marking to finish',
    120_000,
  );
  const finalCount = await app.exec<string>(`return document.querySelector('.search-count')?.textContent ?? ''`);
  // The marks of the blocks off screen are made after the typing: how long until the last one,
  // and how long the frames were meanwhile.
  const fill = await app.exec<{ took: number; frames: number[] }>(
    `const b = window.__searchBench;
     return { took: window.__searchMarksAt - b.lastKey, frames: b.frames.filter(([t]) => t > b.lastKey && t <= window.__searchMarksAt + 20).map(([, d]) => d) };`,
  );
  const expected = text.toLowerCase().split(query).length - 1;
  console.log(`document: ${(text.length / 1024 / 1024).toFixed(2)} MB of prose, query "${query}" typed at xdotool's pace`);
  console.log(`per keystroke (key press to the frame after the search): median ${fmt(median(result.keys))}, max ${fmt(Math.max(...result.keys))}`);
  const typing = await app.exec<{ firstKey: number; lastKey: number }>(`return window.__searchBench`);
  console.log(`while typing (first key to 200 ms after the last): ${fmtFrames(await app.exec(FRAMES_BETWEEN, typing.firstKey, typing.lastKey + 200))}`);
  console.log(`marking rounds: ${result.rounds} for ${query.length} keystrokes; final marks ${total} (counter "${finalCount}", "${result.count}" at the last keystroke's frame), occurrences in the source ${expected}`);
  const fillAt = await app.exec<{ lastKey: number }>(`return { lastKey: window.__searchBench.lastKey }`);
  console.log(
    `every mark made ${fmt(fill.took)} after the last keystroke; frames meanwhile: ${fill.frames.length}, median ${fmt(median(fill.frames))}, max ${fmt(Math.max(...fill.frames))}; ` +
      fmtFrames(await app.exec(FRAMES_BETWEEN, fillAt.lastKey, fillAt.lastKey + fill.took + 20)).replace('first key', 'last key'),
  );
  // The same query typed again at a person's pace (150 ms a key): each keystroke searches.
  await app.keys('ctrl+a');
  await app.keys('BackSpace');
  await app.waitFor(`return document.querySelector('.search-field').value === '' && !document.querySelector('.search-count')`, 'an empty field');
  await app.exec(`window.__searchBench.keys = []; window.__searchBench.firstKey = null`);
  await app.type(query, 150);
  const paced = await app.waitFor<number[]>(
    `const b = window.__searchBench; return b.keys.length >= arguments[0] ? b.keys : null`,
    'every keystroke timed',
    120_000,
    query.length,
  );
  const pacedAt = await app.exec<{ firstKey: number; lastKey: number }>(`return window.__searchBench`);
  console.log(
    `typed at 150 ms a key: per keystroke median ${fmt(median(paced))}, max ${fmt(Math.max(...paced))}; ` +
      fmtFrames(await app.exec(FRAMES_BETWEEN, pacedAt.firstKey, pacedAt.lastKey + 200)),
  );
  // The same typing with a query found nowhere: no marks are made, so what remains is the cost of
  // a frame of the window itself while this document is shown.
  const none = 'qqzzxxjjkkw';
  await app.keys('ctrl+a');
  await app.exec(`window.__searchBench.keys = []`);
  await app.type(none);
  const bare = await app.waitFor<number[]>(
    `const b = window.__searchBench; return b.keys.length >= arguments[0] ? b.keys : null`,
    'every keystroke timed',
    120_000,
    none.length,
  );
  console.log(`same typing, query found nowhere (no marks): median ${fmt(median(bare))}, max ${fmt(Math.max(...bare))}`);
  await app.quit();
});

it('outline: tracking the active heading on 2,000 headings', async () => {
  const text = Array.from({ length: 2000 }, (_, i) => `${'#'.repeat((i % 4) + 1)} Heading ${i + 1}\n\nA short paragraph under heading ${i + 1}.`).join('\n\n');
  const app = await openDocument('headings.md', text);
  await app.waitFor(`return document.querySelectorAll('.outline-entry').length === 2000`, 'the outline', 60_000);
  // Scrolls the document in 300 steps, one per frame, and times each frame; then times, for
  // the same positions, a full re-measure of every heading as a comparison.
  const result = await app.execAsync<{ frames: number[]; fullMeasure: number[]; active: string }>(`
    const done = arguments[0];
    const scroller = document.querySelector('.rendered-scroll');
    const steps = 300;
    const span = scroller.scrollHeight - scroller.clientHeight;
    const frames = [];
    let i = 0;
    let last = performance.now();
    const step = () => {
      const now = performance.now();
      if (i > 0) frames.push(now - last);
      last = now;
      if (i === steps) {
        const headings = [...document.querySelectorAll('.markdown-body h1, .markdown-body h2, .markdown-body h3, .markdown-body h4')];
        const fullMeasure = [];
        for (let k = 0; k < 20; k++) {
          scroller.scrollTop = (span * k) / 20;
          const t = performance.now();
          const top = scroller.getBoundingClientRect().top;
          let found = -1;
          headings.forEach((h, idx) => { if (h.getBoundingClientRect().top - top < 100) found = idx; });
          fullMeasure.push(performance.now() - t);
        }
        done({ frames, fullMeasure, active: document.querySelector('.outline-entry.is-active')?.textContent ?? '' });
        return;
      }
      scroller.scrollTop = (span * ++i) / steps;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);`);
  console.log(`document: 2,000 headings (h1–h4), 300 scroll steps of one frame each`);
  console.log(`frame time while scrolling with the outline tracking: median ${fmt(median(result.frames))}, max ${fmt(Math.max(...result.frames))}`);
  console.log(`one full re-measure of every heading (for comparison): median ${fmt(median(result.fullMeasure))}, max ${fmt(Math.max(...result.fullMeasure))}`);
  console.log(`active entry at the end: ${result.active}`);
  await app.quit();
});
