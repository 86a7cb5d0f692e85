// Opening large Markdown documents in the real app against WebKitGTK loading the same rendered
// HTML as a static page: the time until the first screen of it is on screen, the time until the
// whole document is in and decorated, the longest stall of the page meanwhile, and the memory of
// the web process afterwards. The app and the static page take turns, so that the machine's load
// weighs on both alike; prints every run and the medians.
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/render/large-document.app.bench.ts
// Environment: QUILLORA_BENCH_SIZES=262KB,1MB,10MB (sizes: "<n>KB" is n×1000 characters, cut
// at a blank line, like the 261,959-character page people meet every day; "<n>MB" is n MiB; a
// path opens that file, e.g. /usr/share/doc/nodejs/api/fs.md);
// QUILLORA_BENCH_RUNS=5; QUILLORA_BENCH_BINARY=path measures another build of the app.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { remote } from 'webdriverio';
import { launchApp, quitAll, webProcessMemory, type App } from '../../tests/e2e/harness';
import { generateDocument } from './generate';
import { frameWork, STEPS, workLine, type FrameWork } from './frames';

const SIZES = (process.env.QUILLORA_BENCH_SIZES ?? `${process.env.QUILLORA_BENCH_MB ?? 10}MB`).split(',');
const RUNS = Number(process.env.QUILLORA_BENCH_RUNS ?? 5);
const MINI_BROWSER = '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser';

interface Figures {
  first: number;
  whole: number;
  stall: number;
  memory: number;
  /** Where the time went, from the page's performance timeline (absent in builds without it). */
  phases?: Phases;
}

interface Phases {
  /** The first and the last piece from the render worker, since the request. */
  firstPiece: number;
  lastPiece: number;
  /** Every piece in (the rest of the whole document is code colouring). */
  inserted: number;
  /** Rendering the stand-in on the page. */
  opening: number;
  /** When the longest stall ended. */
  stallEnd: number;
  /** Sanitizing the pieces: in all, and the longest single call. */
  sanitize: number;
  sanitizeLongest: number;
  /** Frames longer than 100 ms while the document went in, and the time they took together. */
  longFrames: number;
  longFramesMs: number;
  /** Where the time of the frames over 100 ms went: the page's own steps, and the rest. */
  longFrameWork: FrameWork;
  /** The same for the longest frame alone. */
  longestFrameWork: FrameWork;
}

/** A generated document of the named size, or the file at a path given instead. */
function documentOf(size: string): string {
  if (size.includes('/')) return readFileSync(size, 'utf8');
  const m = /^([\d.]+)(KB|MB)$/i.exec(size);
  if (!m) throw new Error(`unknown size ${size}`);
  if (m[2]!.toUpperCase() === 'MB') return generateDocument(Number(m[1]) * 1024 * 1024);
  const chars = Math.round(Number(m[1]) * 1000);
  const text = generateDocument(chars);
  return text.slice(0, text.lastIndexOf('\n\n', chars) + 2);
}

const seconds = (ms: number) => `${(ms / 1000).toFixed(2)} s`;
const phaseLine = (p: Phases) =>
  `stand-in ${seconds(p.opening)}, first piece ${seconds(p.firstPiece)}, last piece ${seconds(p.lastPiece)}, all in ${seconds(p.inserted)}, longest stall ended at ${seconds(p.stallEnd)}, sanitize ${seconds(p.sanitize)} ` +
  `(longest ${seconds(p.sanitizeLongest)}), ${p.longFrames.toFixed(0)} frames over 100 ms (${seconds(p.longFramesMs)})\n` +
  `    longest frame: ${workLine(p.longestFrameWork)}\n    all frames over 100 ms: ${workLine(p.longFrameWork)}`;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

afterAll(quitAll);

/** Opens `path` in a freshly started app; the page records its own timings. */
async function openInApp(home: string, path: string, footnotes: boolean): Promise<{ figures: Figures; app: App }> {
  const binary = process.env.QUILLORA_BENCH_BINARY;
  const app = await launchApp({ home, dialogAnswers: [path], ...(binary ? { binary } : {}) });
  await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace', 30000);
  // The page may be busy for a long while; the driver must wait for it.
  await app.browser.setTimeout({ script: 600_000 });
  // The page records when the first blocks appear, when the document is whole (in, no longer
  // busy, its footnote list present and its code coloured to the last block) and the longest
  // gap between frames meanwhile.
  await app.exec(
    `const start = performance.now();
     const bench = (window.__bench = { first: 0, inserted: 0, whole: 0, stall: 0, stallAt: 0, longFrames: 0, longFramesMs: 0, frames: [], longest: null });
     let last = start;
     const tick = () => {
       const now = performance.now();
       if (now - last > bench.stall) { bench.stall = now - last; bench.stallAt = now - start; bench.longest = [last, now]; }
       if (now - last > 100) { bench.longFrames++; bench.longFramesMs += now - last; bench.frames.push([last, now]); }
       const busy = document.querySelector('.markdown-content[aria-busy]');
       if (bench.first && !busy && !bench.inserted) bench.inserted = now - start;
       last = now;
       const content = document.querySelector('.markdown-content');
       if (!bench.first && content && content.children.length > 0) bench.first = now - start;
       // Looked for only once the document is in: a query over the whole document every frame
       // would add its own time to the frames measured.
       const done = content && !content.hasAttribute('aria-busy') && (!arguments[0] || content.querySelector(':scope > section.footnotes, :scope > markdown-part > section.footnotes'));
       const codes = done ? content.querySelectorAll('pre code') : [];
       if (done && codes.length > 0 && codes[codes.length - 1].hasAttribute('data-highlighted')) {
         bench.whole = now - start;
       } else requestAnimationFrame(tick);
     };
     window.__quilloraDispatch('menu-event', JSON.stringify('open_file'));
     requestAnimationFrame(tick);`,
    footnotes,
  );
  const r = await app.waitFor<{
    first: number;
    inserted: number;
    whole: number;
    stall: number;
    stallAt: number;
    longFrames: number;
    longFramesMs: number;
    frames: [number, number][];
    longest: [number, number] | null;
  }>(
    'return window.__bench && window.__bench.whole ? window.__bench : null',
    'the whole document',
    600_000,
  );
  const timeline = await app.exec<{ pieces: number[]; sanitize: number[]; opening: number[]; spans: Record<string, [number, number][]> }>(
    `const of = (name) => performance.getEntriesByName(name).map((e) => e.duration);
     const spans = {};
     for (const name of arguments[0]) spans[name] = performance.getEntriesByName(name).map((e) => [e.startTime, e.startTime + e.duration]);
     return { pieces: of('quillora:piece'), sanitize: of('quillora:sanitize'), opening: of('quillora:opening'), spans };`,
    Object.values(STEPS),
  );
  const phases: Phases | undefined = timeline.pieces.length
    ? {
        firstPiece: Math.min(...timeline.pieces),
        lastPiece: Math.max(...timeline.pieces),
        inserted: r.inserted,
        opening: Math.max(0, ...timeline.opening),
        stallEnd: r.stallAt,
        sanitize: timeline.sanitize.reduce((a, b) => a + b, 0),
        sanitizeLongest: Math.max(0, ...timeline.sanitize),
        longFrames: r.longFrames,
        longFramesMs: r.longFramesMs,
        longFrameWork: frameWork(r.frames, timeline.spans),
        longestFrameWork: frameWork(r.longest ? [r.longest] : [], timeline.spans),
      }
    : undefined;
  if (process.env.QUILLORA_BENCH_FRAMES) {
    // Every frame over 100 ms with the page's own steps in it, to see whether the rest grows with the document.
    const t0 = r.frames[0]?.[0] ?? 0;
    for (const f of r.frames) {
      const w = frameWork([f], timeline.spans);
      console.log(`  frame at ${((f[0] - t0) / 1000).toFixed(2)} s, ${(f[1] - f[0]).toFixed(0)} ms: ${workLine(w)}`);
      // The opening frame: what came before the stand-in's render (the file read, the tab opening) and after its insertion.
      const o = timeline.spans[STEPS.opening]?.find(([a]) => a >= f[0] && a <= f[1]);
      const oi = timeline.spans[STEPS.openingInsert]?.find(([a]) => a >= f[0] && a <= f[1]);
      if (o && oi) console.log(`    before the stand-in ${(o[0] - f[0]).toFixed(0)} ms, after its insertion ${(f[1] - oi[1]).toFixed(0)} ms`);
    }
  }
  await new Promise((res) => setTimeout(res, 2000));
  return { figures: { first: r.first, whole: r.whole, stall: r.stall, memory: webProcessMemory(home), ...(phases ? { phases } : {}) }, app };
}

/** The document as the app shows it, with the app's style sheets, as one static HTML file. */
async function staticPageOf(app: App, file: string): Promise<void> {
  const page = await app.exec<string>(
    `const css = [...document.styleSheets].map((s) => { try { return [...s.cssRules].map((r) => r.cssText).join('\\n'); } catch { return ''; } }).join('\\n');
     const theme = document.documentElement.getAttribute('data-theme') || '';
     const content = document.querySelector('.markdown-content');
     const sheet = document.querySelector('.markdown-body').getAttribute('style') || '';
     return '<!doctype html><html lang="en" data-theme="' + theme + '"><head><meta charset="utf-8"><style>' + css.replace(/<\\//g, '<\\\\/') + '</style></head>' +
       '<body style="margin:0"><div class="rendered-scroll" style="height:100vh"><div class="rendered-column"><article class="markdown-body" style="' + sheet + '">' +
       '<div class="markdown-content">' + content.innerHTML + '</div></article></div></div>' +
       '<script>addEventListener("load", () => requestAnimationFrame(() => { window.__whole = performance.now(); }));</script></body></html>';`,
  );
  writeFileSync(file, page);
}

/** Loads the static page in WebKitGTK's own browser: first paint, load and layout, memory. */
async function openStatic(home: string, file: string): Promise<Figures> {
  const env = { ...process.env, HOME: home, DISPLAY: process.env.QUILLORA_E2E_DISPLAY ?? '' };
  const port = 4900 + Math.floor(Math.random() * 900);
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  await new Promise((res) => setTimeout(res, 1500));
  let browser: WebdriverIO.Browser | null = null;
  try {
    browser = await remote({
      hostname: '127.0.0.1',
      port,
      logLevel: 'error',
      connectionRetryTimeout: 600_000,
      capabilities: {
        // @ts-expect-error WebKitGTK-specific capability
        'webkitgtk:browserOptions': { binary: MINI_BROWSER, args: ['--automation'] },
      },
    });
    await browser.setTimeout({ pageLoad: 600_000, script: 600_000 });
    await browser.url(`file://${file}`);
    let r: { first: number; whole: number } | null = null;
    for (const end = Date.now() + 600_000; !r && Date.now() < end; await new Promise((res) => setTimeout(res, 100))) {
      r = (await browser.execute(
        `if (!window.__whole) return null;
         const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
         const t = performance.timing;
         return { first: paint ? paint.startTime : t.domContentLoadedEventEnd - t.navigationStart, whole: window.__whole };`,
      )) as { first: number; whole: number } | null;
    }
    if (!r) throw new Error('the static page did not load');
    await new Promise((res) => setTimeout(res, 2000));
    return { ...r, stall: Number.NaN, memory: webProcessMemory(home) };
  } finally {
    await browser?.deleteSession().catch(() => undefined);
    driver.kill();
  }
}

it(`opens ${SIZES.join(', ')} against the static page`, async () => {
  const rows: string[] = [];
  const phaseRows: string[] = [];
  for (const size of SIZES) {
    const root = mkdtempSync(join(tmpdir(), 'quillora-bench-'));
    const text = documentOf(size);
    const apps: Figures[] = [];
    const statics: Figures[] = [];
    const staticFile = join(root, 'static.html');
    for (let run = 0; run < RUNS; run++) {
      const home = join(root, `app${run}`);
      mkdirSync(join(home, 'Documents'), { recursive: true });
      const doc = join(home, 'Documents', 'large.md');
      writeFileSync(doc, text);
      const { figures, app } = await openInApp(home, doc, text.includes('[^'));
      if (run === 0) await staticPageOf(app, staticFile);
      await app.quit();
      apps.push(figures);
      const staticHome = join(root, `static${run}`);
      mkdirSync(staticHome, { recursive: true });
      statics.push(await openStatic(staticHome, staticFile));
      const a = figures;
      const s = statics[run]!;
      console.log(
        `${size} (${text.length} chars) run ${run + 1}: app first ${(a.first / 1000).toFixed(2)} s, whole ${(a.whole / 1000).toFixed(2)} s, ` +
          `stall ${(a.stall / 1000).toFixed(2)} s, ${a.memory.toFixed(0)} MB; static first ${(s.first / 1000).toFixed(2)} s, ` +
          `whole ${(s.whole / 1000).toFixed(2)} s, ${s.memory.toFixed(0)} MB`,
      );
      if (a.phases) console.log(`  phases: ${phaseLine(a.phases)}`);
    }
    const m = (xs: Figures[], k: 'first' | 'whole' | 'stall' | 'memory') => median(xs.map((x) => x[k]));
    const ratio = median(apps.map((a, i) => a.whole / statics[i]!.whole));
    const withPhases = apps.flatMap((a) => (a.phases ? [a.phases] : []));
    if (withPhases.length) {
      const medianOf = <T extends object>(xs: T[]): T =>
        Object.fromEntries(
          (Object.keys(xs[0]!) as (keyof T)[]).map((k) => [
            k,
            typeof xs[0]![k] === 'number' ? median(xs.map((x) => x[k] as number)) : medianOf(xs.map((x) => x[k] as object)),
          ]),
        ) as T;
      const mp = medianOf(withPhases);
      phaseRows.push(`${size} phases (medians): ${phaseLine(mp)}`);
    }
    rows.push(
      `| ${size} | ${(m(apps, 'first') / 1000).toFixed(2)} s / ${(m(statics, 'first') / 1000).toFixed(2)} s | ` +
        `${(m(apps, 'whole') / 1000).toFixed(2)} s / ${(m(statics, 'whole') / 1000).toFixed(2)} s (${ratio.toFixed(2)}×) | ` +
        `${(m(apps, 'stall') / 1000).toFixed(2)} s | ${m(apps, 'memory').toFixed(0)} / ${m(statics, 'memory').toFixed(0)} MB |`,
    );
  }
  console.log(`medians of ${RUNS} runs, app and static page taking turns`);
  for (const line of phaseRows) console.log(line);
  console.log('| document | first screen (app / static) | whole (app / static, median ratio) | longest stall | web memory (app / static) |');
  console.log('|---|---|---|---|---|');
  for (const row of rows) console.log(row);
});
