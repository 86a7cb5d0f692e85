// What one growth of the content element costs WebKit against the blocks already in it: a long
// generated document is opened in the real app, then the same blocks are appended again a
// slice at a time, at its start (the first blocks alone in the page) and at its end (all the
// others in the page), and the style and the layout each slice forces are timed apart. The
// cost that grows with the blocks in the page is paid by every frame in which the document
// grows. Variants set style rules over the page for a run, to see whether a rule causes it:
//   nocontain       the sheet without `contain: paint`
//   block           the scroll container as a block instead of a centring flex box
//   contentcontain  `contain: layout style` on the content element
//   nofirst         without the rule on the content element's first child
//   grouped         the blocks already in stand in parts of QUILLORA_BENCH_GROUP blocks each
//                   (`markdown-part`, as the app groups them), and each slice goes in as a part of its own
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/render/large-document-growth.app.bench.ts
// Environment: QUILLORA_BENCH_MB=4 (size of the generated document), QUILLORA_BENCH_VARIANTS=base,nocontain,...
// (each run in turn), QUILLORA_BENCH_RUNS=3 (rounds over the variants), QUILLORA_BENCH_SLICE=60 (blocks a slice),
// QUILLORA_BENCH_GROUP=200 (blocks a part in the grouped variant).
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { launchApp, quitAll } from '../../tests/e2e/harness';
import { generateDocument } from './generate';

const MB = Number(process.env.QUILLORA_BENCH_MB ?? 4);
const VARIANTS = (process.env.QUILLORA_BENCH_VARIANTS ?? 'base,nocontain,block,contentcontain,nofirst').split(',');
const RUNS = Number(process.env.QUILLORA_BENCH_RUNS ?? 3);
const SLICE = Number(process.env.QUILLORA_BENCH_SLICE ?? 60);
const GROUP = Number(process.env.QUILLORA_BENCH_GROUP ?? 200);

afterAll(quitAll);

it(`times the growth of a ${MB} MB document at its start and at its end`, async () => {
  const home = mkdtempSync(join(tmpdir(), 'quillora-bench-'));
  mkdirSync(join(home, 'Documents'), { recursive: true });
  const path = join(home, 'Documents', 'large.md');
  writeFileSync(path, generateDocument(MB * 1024 * 1024));
  const app = await launchApp({ home, dialogAnswers: [path] });
  await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace', 30000);
  await app.browser.setTimeout({ script: 600_000 });
  await app.exec(`window.__quilloraDispatch('menu-event', JSON.stringify('open_file'));`);
  await app.waitFor(`const c = document.querySelector('.markdown-content'); return c && c.children.length > 0 && !c.hasAttribute('aria-busy')`, 'the whole document', 900_000);
  await new Promise((r) => setTimeout(r, 3000));
  const rows: Record<string, number[][]> = {};
  for (let run = 0; run < RUNS; run++) {
    for (const variant of VARIANTS) {
      const r = await app.exec<{ blocks: number; start: number[]; end: number[] }>(
        `const [variant, per, group] = arguments;
         const grouped = variant === 'grouped';
         // In the grouped variant, blocks go in parts: the given ones a part each \`group\`.
         const wrap = (blocks, size) => {
           const parts = [];
           for (let i = 0; i < blocks.length; i += size) {
             const part = document.createElement('markdown-part');
             part.append(...blocks.slice(i, i + size));
             parts.push(part);
           }
           return parts;
         };
         const content = document.querySelector('.markdown-content');
         const scroller = document.querySelector('.rendered-scroll');
         const style = document.createElement('style');
         style.textContent = {
           nocontain: '.markdown-body { contain: none !important }',
           block: '.rendered-scroll { display: block !important } .rendered-column { margin: 0 auto }',
           contentcontain: '.markdown-content { contain: layout style }',
         }[variant] ?? '';
         const dropped = [];
         if (variant === 'nofirst') {
           for (const sheet of document.styleSheets) {
             const rules = sheet.cssRules;
             for (let i = rules.length - 1; i >= 0; i--) {
               if (rules[i].selectorText?.includes(':first-child')) { dropped.push([sheet, rules[i].cssText, i]); sheet.deleteRule(i); }
             }
           }
         }
         document.head.appendChild(style);
         scroller.scrollHeight;
         const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
         // Appends the blocks a slice at a time, then the tail at once; the medians of the style and the layout each slice forced.
         const grow = (blocks, tail) => {
           const style = [], layout = [];
           for (let i = 0; i < blocks.length; i += per) {
             if (grouped) content.append(...wrap(blocks.slice(i, i + per), per));
             else content.append(...blocks.slice(i, i + per));
             const t0 = performance.now();
             getComputedStyle(content.lastElementChild).color;
             const t1 = performance.now();
             scroller.scrollHeight;
             style.push(t1 - t0);
             layout.push(performance.now() - t1);
           }
           content.append(...tail);
           scroller.scrollHeight;
           return [median(style), median(layout)];
         };
         // The blocks, out of the parts the app grouped them in: the plain variants see them flat.
         const all = Array.from(content.children).flatMap((c) => (c.localName === 'markdown-part' ? [...c.children] : [c]));
         content.replaceChildren(...all);
         const n = all.length;
         const count = per * 10;
         // The footnotes stay last.
         const ending = all.slice(n - 2 - count, n - 2);
         const footnotes = all.slice(n - 2);
         for (const b of [...ending, ...footnotes]) b.remove();
         if (grouped) content.replaceChildren(...wrap(all.slice(0, n - 2 - count), group));
         scroller.scrollHeight;
         const end = grow(ending, footnotes);
         content.replaceChildren();
         scroller.scrollHeight;
         const start = grow(all.slice(0, count), grouped ? wrap(all.slice(count), group) : all.slice(count));
         // The page goes back to plain blocks for the next variant.
         if (grouped) content.replaceChildren(...all);
         style.remove();
         for (const [sheet, text, i] of dropped.reverse()) sheet.insertRule(text, i);
         scroller.scrollHeight;
         return { blocks: n, start, end };`,
        variant,
        SLICE,
        GROUP,
      );
      (rows[variant] ??= []).push([...r.start, ...r.end]);
      console.log(`${variant} run ${run + 1}: ${r.blocks} blocks; a slice of ${SLICE} at the start: style ${r.start[0]!.toFixed(1)}, layout ${r.start[1]!.toFixed(1)} ms; at the end: style ${r.end[0]!.toFixed(1)}, layout ${r.end[1]!.toFixed(1)} ms`);
    }
  }
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[xs.length >> 1]!;
  console.log(`medians of ${RUNS} runs, a slice of ${SLICE} blocks (style / layout ms)`);
  console.log('| variant | at the start | at the end |');
  console.log('|---|---|---|');
  for (const [variant, rs] of Object.entries(rows)) {
    const m = (k: number) => median(rs.map((r) => r[k]!)).toFixed(1);
    console.log(`| ${variant} | ${m(0)} / ${m(1)} | ${m(2)} / ${m(3)} |`);
  }
});
