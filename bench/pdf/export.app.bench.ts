// PDF export of a 40-page document in the real app, against WebKitGTK's own print-to-PDF of the
// same rendered document in the same run: time, and peak memory (resident memory of the app's
// processes, sampled every 20 ms, above what they held before). Prints figures.
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/pdf/export.app.bench.ts
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, it } from 'vitest';
import { launchApp, quitAll } from '../../tests/e2e/harness';
import { figure } from '../figure';

const PAGES = Number(process.env.QUILLORA_BENCH_PAGES ?? 40);

/** Sections of a heading, paragraphs, now and then a code block and a table: about `pages` A4 pages. */
function document(pages: number): string {
  const words = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt'.split(' ');
  const parts = ['# Forty pages\n'];
  for (let s = 1; s <= Math.round(pages * 1.35); s++) {
    parts.push(`## Section ${s}\n`);
    for (let p = 1; p <= 3; p++) {
      const n = 40 + ((s * 7 + p * 13) % 60);
      parts.push(Array.from({ length: n }, (_, i) => words[(i + s + p) % words.length]).join(' ') + '.\n');
    }
    if (s % 5 === 0) parts.push('```ts\n' + Array.from({ length: 8 }, (_, i) => `const v${i} = compute(${i}, "${s}");`).join('\n') + '\n```\n');
    if (s % 7 === 0) parts.push('| a | b | c |\n|---|---|---|\n' + Array.from({ length: 5 }, (_, i) => `| ${i} | ${s} | x |`).join('\n') + '\n');
  }
  return parts.join('\n');
}

/** Process ids whose environment holds `marker` (the app and its web processes, or the print tool's). */
function processesWith(marker: string): number[] {
  const pids: number[] = [];
  for (const entry of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(marker)) pids.push(Number(entry));
    } catch {
      // Gone meanwhile, or not ours.
    }
  }
  return pids;
}

function residentMb(pids: number[]): number {
  let kb = 0;
  for (const pid of pids) {
    try {
      kb += Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
    } catch {
      // Ended meanwhile.
    }
  }
  return kb / 1024;
}

/** Samples the resident memory of the processes carrying `marker` until stopped; resolves with the peak. */
function samplePeak(marker: string): { stop: () => number } {
  let peak = 0;
  const timer = setInterval(() => {
    peak = Math.max(peak, residentMb(processesWith(marker)));
  }, 20);
  return {
    stop: () => {
      clearInterval(timer);
      return Math.max(peak, residentMb(processesWith(marker)));
    },
  };
}

const pagesOf = (pdf: string) => Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [pdf]).toString())?.[1]);

afterAll(quitAll);

it(`exports ${PAGES} pages`, async () => {
  const home = mkdtempSync(join(tmpdir(), 'quillora-bench-'));
  const docs = join(home, 'Documents');
  mkdirSync(docs, { recursive: true });
  const md = join(docs, 'forty.md');
  writeFileSync(md, document(PAGES));
  const mdKb = statSync(md).size / 1024;
  // Files that outlive the app's HOME, which quitting removes.
  const work = mkdtempSync(join(tmpdir(), 'quillora-bench-pdf-'));
  const pdf = join(docs, 'forty.pdf');
  const app = await launchApp({ home, dialogAnswers: [md, pdf] });
  await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
  await app.keys('ctrl+o');
  await app.waitFor(`return document.querySelectorAll('.markdown-content > *').length > arguments[0]`, 'the document', 30000, PAGES * 4);
  const marker = `HOME=${home}`;
  const before = residentMb(processesWith(marker));

  const sampler = samplePeak(marker);
  const started = performance.now();
  await app.keys('ctrl+p');
  while (!existsSync(pdf)) await new Promise((r) => setTimeout(r, 10));
  const exportMs = performance.now() - started;
  const exportPeak = sampler.stop();
  const pages = pagesOf(pdf);
  const pdfKb = statSync(pdf).size / 1024;
  copyFileSync(pdf, join(work, 'export.pdf'));

  // The same rendered document, with the window's style sheets, printed by WebKitGTK itself.
  const html = await app.exec<string>(`
    const css = [...document.styleSheets].map((s) => { try { return [...s.cssRules].map((r) => r.cssText).join('\\n'); } catch { return ''; } }).join('\\n');
    const doc = document.querySelector('.preview-pane .markdown-body');
    // The window's layout keeps the page to the window's height; printing lets it run on.
    const flow = 'html,body{height:auto!important;overflow:visible!important}.markdown-body{contain:none!important}';
    return '<!DOCTYPE html><html><head><meta charset="utf-8"><style>' + css + '</style><style>' + flow + '</style></head><body>' + doc.outerHTML + '</body></html>';`);
  const printed = join(work, 'printed.html');
  writeFileSync(printed, html);
  await app.quit();

  const tool = resolve('build/bench-webkit-print');
  if (!existsSync(tool) || statSync(tool).mtimeMs < statSync(resolve('bench/pdf/webkit-print.cpp')).mtimeMs) {
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk4', 'webkitgtk-6.0']).toString().trim().split(/\s+/);
    execFileSync('g++', ['-std=c++20', '-O2', resolve('bench/pdf/webkit-print.cpp'), '-o', tool, ...flags]);
  }
  const printMarker = `QUILLORA_BENCH_PRINT=${process.pid}`;
  const printPdf = join(work, 'printed.pdf');
  const printSampler = samplePeak(printMarker);
  const figures = await new Promise<string>((done, fail) => {
    const child = spawn(tool, [printed, printPdf], { env: { ...app.env, QUILLORA_BENCH_PRINT: String(process.pid) } });
    let stdout = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => process.stderr.write(d));
    child.on('exit', (code) => (code === 0 ? done(stdout.trim()) : fail(new Error(`webkit-print exited with ${code}`))));
  });
  const printPeak = printSampler.stop();
  const [loadMs, printMs] = figures.split(' ').map(Number);

  const row = (name: string, ms: number, mb: number, n: number) =>
    console.log(`${name.padEnd(34)} ${ms.toFixed(0).padStart(7)} ms ${mb.toFixed(0).padStart(6)} MB ${String(n).padStart(4)} pages`);
  console.log(`\nPDF of a ${PAGES}-page document (${mdKb.toFixed(0)} KB of Markdown); files in ${work}`);
  console.log(`${''.padEnd(34)} ${'time'.padStart(10)} ${'peak memory'.padStart(9)}`);
  row('app export (Ctrl+P to file) [1]', exportMs, exportPeak - before, pages);
  row('WebKitGTK print-to-PDF (print) [2]', printMs, printPeak, pagesOf(printPdf));
  row('WebKitGTK print-to-PDF (load+print)', loadMs + printMs, printPeak, pagesOf(printPdf));
  console.log('[1] memory: peak of the app and its web processes above what they held before the export');
  console.log('[2] memory: peak of the print program and its web process, all of it');
  console.log(`export / print time: ${(exportMs / printMs).toFixed(1)}x (goal: at most 10x)`);
  console.log(`app memory before the export: ${before.toFixed(0)} MB; exported PDF ${pdfKb.toFixed(0)} KB`);
  const anchor = "WebKitGTK's print-to-PDF";
  figure({ section: 'pdf', figure: `PDF export of ${PAGES} pages`, value: exportMs, unit: 'ms', anchor, anchorValue: printMs, goal: '≤ 10× anchor' });
  figure({ section: 'pdf', figure: 'PDF export, peak memory', value: exportPeak - before, unit: 'MB', anchor, anchorValue: printPeak });
});
