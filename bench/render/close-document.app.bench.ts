// Opening a large generated document in the real app and closing it again, against WebKitGTK
// loading the same rendered HTML as a static page (bench/startup/minimal-window.cpp), run by
// run: the time until the first screen and until the whole document is in and decorated, the
// longest frame gap meanwhile, the web process memory before opening, after opening and after
// closing the tab (once the page has had time to collect what it dropped), and the static
// page's load time and web process memory. Prints medians.
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/render/close-document.app.bench.ts
// Sizes in MB: QUILLORA_BENCH_MB (comma-separated, default 10); runs: QUILLORA_BENCH_RUNS (default 5).
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, it } from 'vitest';
import { launchApp, quitAll, removeTree, webProcessesOf, webProcessMemory } from '../../tests/e2e/harness';
import { figure } from '../figure';
import { generateDocument } from './generate';

const SIZES = (process.env.QUILLORA_BENCH_MB ?? '10').split(',').map(Number);
const RUNS = Number(process.env.QUILLORA_BENCH_RUNS ?? 5);
/** How long the page is left alone after the tab closed before its memory is read. */
const CLOSE_WAIT_S = Number(process.env.QUILLORA_BENCH_CLOSE_WAIT ?? 20);
const benchEnv = (): Record<string, string> =>
  process.env.BENCH_ENV ? Object.fromEntries(process.env.BENCH_ENV.split(',').map((kv) => kv.split('='))) : {};
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The app's main window title, as the X server has it. */
async function windowTitle(env: Record<string, string>): Promise<string> {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'quillora', 'getwindowname'], { env }).toString().trim().split('\n')[0] ?? '';
  } catch {
    return '';
  }
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2]! : (s[s.length / 2 - 1]! + s[s.length / 2]!) / 2;
};

function minimalWindow(): string {
  const out = resolve('build', 'bench-minimal-window');
  const src = resolve('bench/startup/minimal-window.cpp');
  if (!existsSync(out) || statSync(out).mtimeMs < statSync(src).mtimeMs) {
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk4', 'webkitgtk-6.0']).toString().trim().split(/\s+/);
    execFileSync('g++', ['-std=c++20', '-O2', src, '-o', out, ...flags]);
  }
  return out;
}

interface AppRun {
  first: number;
  whole: number;
  stall: number;
  before: number;
  open: number;
  closedSoon: number;
  closed: number;
  /** From the close key until the welcome screen is back and the page answers. */
  closing: number;
  /** The longest gap between frames from the close key until the last memory reading. */
  closeStall: number;
  html: string;
}

/** One fresh app: opens the document, waits for it whole, keeps its rendered page, closes the tab. */
async function appRun(doc: string, keepHtml: string): Promise<AppRun> {
  const home = mkdtempSync(join(tmpdir(), 'quillora-bench-'));
  const app = await launchApp({ home, dialogAnswers: [doc], env: benchEnv() });
  try {
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
    await app.browser.setTimeout({ script: 600_000 });
    await sleep(3000);
    const before = webProcessMemory(home);
    // The page records when the first blocks appear, when the document is whole (no longer
    // busy, its footnote list present and its code coloured to the last block),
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
         const codes = content ? content.querySelectorAll('pre code') : [];
         if (content && !content.hasAttribute('aria-busy') && content.querySelector(':scope > section.footnotes, :scope > markdown-part > section.footnotes') &&
             codes.length > 0 && codes[codes.length - 1].hasAttribute('data-highlighted')) {
           bench.whole = now - start;
         } else requestAnimationFrame(tick);
       };
       window.__quilloraDispatch('menu-event', JSON.stringify('open_file'));
       requestAnimationFrame(tick);`,
    );
    console.error(`opening ${doc} in the app`);
    const t = await app.waitFor<{ first: number; whole: number; stall: number }>(
      'return window.__bench && window.__bench.whole ? window.__bench : null',
      'the whole document',
      600_000,
    );
    await sleep(2000);
    const open = webProcessMemory(home);
    // The rendered document with the window's style sheets, as a page of its own.
    const html = await app.exec<string>(`
      const css = [...document.styleSheets].map((s) => { try { return [...s.cssRules].map((r) => r.cssText).join('\\n'); } catch { return ''; } }).join('\\n');
      const doc = document.querySelector('.preview-pane .markdown-body');
      const flow = 'html,body{height:auto!important;overflow:visible!important}';
      return '<!DOCTYPE html><html><head><meta charset="utf-8"><style>' + css + '</style><style>' + flow + '</style></head><body>' + doc.outerHTML + '</body></html>';`);
    writeFileSync(keepHtml, html);
    await app.exec('delete window.__bench');
    console.error(`whole in ${t.whole.toFixed(0)} ms; closing its tab`);
    // Frames are counted from the close key on: a page busy giving memory back shows as a gap.
    await app.exec(
      `const gaps = (window.__closeGaps = { stall: 0, last: performance.now(), on: true });
       const tick = () => {
         const now = performance.now();
         gaps.stall = Math.max(gaps.stall, now - gaps.last);
         gaps.last = now;
         if (gaps.on) requestAnimationFrame(tick);
       };
       requestAnimationFrame(tick);`,
    );
    const page = webProcessesOf(home);
    const closeStart = performance.now();
    await app.keys('ctrl+w');
    // A very large document has the page replaced by a fresh one in a new process; the
    // automation session ends with the old page, so the new one is watched from outside:
    // closing is over once it has named the window (the welcome screen's title).
    let renewed = false;
    for (;;) {
      const now = webProcessesOf(home);
      if (now.length > 0 && !now.some((pid) => page.includes(pid))) {
        renewed = true;
        break;
      }
      const closed = await app
        .exec<boolean>(`return !!document.querySelector('.welcome') && !document.querySelector('.markdown-content')`)
        .catch(() => false);
      if (closed) break;
      if (performance.now() - closeStart > 600_000) throw new Error('the tab did not close within 10 minutes');
      await sleep(50);
    }
    if (renewed) {
      while ((await windowTitle(app.env)) !== 'Quillora') {
        if (performance.now() - closeStart > 60_000) throw new Error('the new page did not name the window within a minute');
        await sleep(50);
      }
    }
    const closing = performance.now() - closeStart;
    console.error(`closed in ${closing.toFixed(0)} ms${renewed ? ', the page replaced by a new one' : ''}`);
    await sleep(5000);
    const closedSoon = webProcessMemory(home);
    await sleep(Math.max(0, CLOSE_WAIT_S - 5) * 1000);
    const closed = webProcessMemory(home);
    // No web process left means it crashed or was ended: the run tells nothing about memory.
    if (closedSoon === 0 || closed === 0) throw new Error('the web process went away after the tab closed');
    // The frames of a replaced page end with it; the new page's first frame is the closing's end.
    const closeStall = renewed
      ? closing
      : await app.exec<number>(`const g = window.__closeGaps; g.on = false; return Math.max(g.stall, performance.now() - g.last);`);
    return { ...t, before, open, closedSoon, closed, closing, closeStall, html: keepHtml };
  } finally {
    await app.quit();
    removeTree(home);
  }
}

/** The same rendered page loaded by a minimal WebKitGTK window: load and paint time, web memory. */
async function staticRun(tool: string, page: string): Promise<{ load: number; painted: number; memory: number }> {
  const home = mkdtempSync(join(tmpdir(), 'quillora-bench-home-'));
  for (const d of ['.config', '.cache', '.local/share', 'run']) mkdirSync(join(home, d), { recursive: true });
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: home,
    DISPLAY: process.env.QUILLORA_E2E_DISPLAY!,
    DBUS_SESSION_BUS_ADDRESS: process.env.QUILLORA_E2E_BUS!,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'run'),
    GDK_BACKEND: 'x11',
    GSK_RENDERER: 'cairo',
    LANG: 'C.UTF-8',
    NO_AT_BRIDGE: '1',
    ...benchEnv(),
  };
  const child = spawn(tool, [page], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((r) => child.once('exit', r));
  try {
    const line = await new Promise<string>((done, fail) => {
      let out = '';
      const timer = setTimeout(() => fail(new Error('the static page did not load within 10 minutes')), 600_000);
      child.stdout.on('data', (d: Buffer) => {
        out += d;
        if (out.includes('\n')) (clearTimeout(timer), done(out.trim()));
      });
      child.once('exit', (code, signal) => fail(new Error(`minimal-window ended early (${signal ?? `exit ${code}`})`)));
    });
    const [load, painted] = line.split(' ').map(Number) as [number, number];
    await sleep(2000);
    return { load, painted, memory: webProcessMemory(home) };
  } finally {
    child.kill('SIGTERM');
    await exited;
    removeTree(home);
  }
}

afterAll(quitAll);

it(`opens and closes ${SIZES.join(', ')} MB documents against the static page`, async () => {
  const tool = minimalWindow();
  const work = mkdtempSync(join(tmpdir(), 'quillora-bench-open-'));
  mkdirSync(join(work, 'Documents'), { recursive: true });
  for (const mb of SIZES) {
    const doc = join(work, `large-${mb}.md`);
    writeFileSync(doc, generateDocument(mb * 1024 * 1024));
    const apps: AppRun[] = [];
    const pages: { load: number; painted: number; memory: number }[] = [];
    for (let run = 0; run < RUNS; run++) {
      const page = join(work, `rendered-${mb}.html`);
      apps.push(await appRun(doc, page).catch((err: unknown) => (console.error(String(err), '- once more'), appRun(doc, page))));
      // The static page once more if its window went away (on a loaded machine, now and then).
      pages.push(await staticRun(tool, page).catch((err: unknown) => (console.error(String(err), '- once more'), staticRun(tool, page))));
      const a = apps.at(-1)!;
      const p = pages.at(-1)!;
      console.error(
        `${mb} MB run ${run + 1}: first ${a.first.toFixed(0)} ms, whole ${a.whole.toFixed(0)} ms, stall ${a.stall.toFixed(0)} ms; ` +
          `web MB before ${a.before.toFixed(0)}, open ${a.open.toFixed(0)}, closed 5 s ${a.closedSoon.toFixed(0)}, closed ${CLOSE_WAIT_S} s ${a.closed.toFixed(0)}; ` +
          `closed in ${a.closing.toFixed(0)} ms, longest frame gap after closing ${a.closeStall.toFixed(0)} ms; ` +
          `static page: loaded ${p.load.toFixed(0)} ms, painted ${p.painted.toFixed(0)} ms, web MB ${p.memory.toFixed(0)}`,
      );
    }
    const m = (f: (a: AppRun) => number) => median(apps.map(f));
    const s = (f: (p: (typeof pages)[number]) => number) => median(pages.map(f));
    const html = statSync(join(work, `rendered-${mb}.html`)).size / 1024 / 1024;
    console.log(`\n${mb} MB of Markdown (rendered page ${html.toFixed(1)} MB), medians of ${RUNS} runs, app and static page interleaved`);
    console.log(`first screen ${(m((a) => a.first) / 1000).toFixed(2)} s; longest frame gap ${(m((a) => a.stall) / 1000).toFixed(2)} s`);
    console.log(`whole document ${(m((a) => a.whole) / 1000).toFixed(2)} s; static page loaded ${(s((p) => p.load) / 1000).toFixed(2)} s, painted ${(s((p) => p.painted) / 1000).toFixed(2)} s: ${(m((a) => a.whole) / s((p) => p.painted)).toFixed(2)}x`);
    console.log(`web process memory: ${m((a) => a.before).toFixed(0)} MB before opening, ${m((a) => a.open).toFixed(0)} MB open (static page ${s((p) => p.memory).toFixed(0)} MB: ${(m((a) => a.open) / s((p) => p.memory)).toFixed(2)}x), ${m((a) => a.closedSoon).toFixed(0)} MB 5 s after closing, ${m((a) => a.closed).toFixed(0)} MB ${CLOSE_WAIT_S} s after: ${(m((a) => a.closed) / m((a) => a.before)).toFixed(2)}x before`);
    console.log(`closing the tab: ${(m((a) => a.closing) / 1000).toFixed(2)} s until the welcome screen answers (or a new page names the window); longest frame gap from the close key until the last memory reading ${(m((a) => a.closeStall) / 1000).toFixed(2)} s`);
    const section = 'open';
    const anchor = 'static page in a minimal WebKitGTK window';
    figure({ section, figure: `${mb} MB: first screen`, value: m((a) => a.first), unit: 'ms', goal: mb >= 10 ? '≤ 300 ms idle' : undefined });
    figure({ section, figure: `${mb} MB: whole document`, value: m((a) => a.whole), unit: 'ms', anchor, anchorValue: s((p) => p.painted), goal: '≤ 1.5× anchor' });
    figure({ section, figure: `${mb} MB: longest frame gap`, value: m((a) => a.stall), unit: 'ms', goal: '≤ 100 ms' });
    figure({ section, figure: `${mb} MB: web memory open`, value: m((a) => a.open), unit: 'MB', anchor, anchorValue: s((p) => p.memory), goal: '≤ 1.1× anchor' });
    figure({ section, figure: `${mb} MB: closing the tab`, value: m((a) => a.closing), unit: 'ms' });
    figure({ section, figure: `${mb} MB: longest frame gap after closing`, value: m((a) => a.closeStall), unit: 'ms' });
    figure({ section, figure: `${mb} MB: web memory after close`, value: m((a) => a.closed), unit: 'MB', anchor: 'before opening', anchorValue: m((a) => a.before), goal: '≤ 1.2× anchor' });
  }
  removeTree(work);
}, 6 * 3600_000);
