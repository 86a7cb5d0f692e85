// Times each stage of the rendering pipeline on generated documents and prints the figures:
//   node bench/render/run.mjs bench/render/pipeline.bench.ts [MB ...]   (default: 1 4)
// Stages: markdown-it alone (same settings, without and with plain-text links), our renderer,
// the sanitizer, code colouring (labelled blocks and detection) and insertion into a DOM.
// Sanitizing and parsing run in jsdom here, which is much slower than the web view; their
// growth from one size to the next is what this measures, not their absolute cost.
import { JSDOM } from 'jsdom';
import markdownit from 'markdown-it';
import hljs from 'highlight.js';
import { RENDERER_OPTIONS, renderUnsanitized } from '../../ui/render/markdown';
import { sanitizeHtml } from '../../ui/render/sanitize';
import { highlightOne, type HighlightRequest } from '../../ui/render/highlightCore';
import { generateDocument, generateProse } from './generate';

const dom = new JSDOM('<!doctype html><body></body>');
(globalThis as unknown as { window: unknown }).window = dom.window;

const plain = markdownit('default', { ...RENDERER_OPTIONS, linkify: false });
const stockLinkify = markdownit('default', RENDERER_OPTIONS);
stockLinkify.linkify.set({ fuzzyLink: true });

function best(runs: number, fn: () => void): number {
  let min = Infinity;
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    fn();
    min = Math.min(min, performance.now() - t);
  }
  return min;
}

function codeBlocks(text: string): HighlightRequest[] {
  return plain
    .parse(text, {})
    .filter((t) => t.type === 'fence')
    .map((t, id) => ({ id, text: t.content, language: t.info.trim().split(/\s+/)[0] || null }));
}

const sizes = (process.argv.slice(3).length ? process.argv.slice(3) : ['1', '4']).map(Number);
type Row = Record<string, number>;
const rows: Row[] = [];

for (const mb of sizes) {
  const text = generateDocument(mb * 1024 * 1024);
  const runs = mb >= 8 ? 1 : 3;
  const row: Row = { MB: mb };
  row['markdown-it'] = best(runs, () => plain.render(text));
  row['markdown-it+linkify'] = best(runs, () => stockLinkify.render(text));
  row['ours (render)'] = best(runs, () => renderUnsanitized(text));
  const html = renderUnsanitized(text);
  row['sanitize (jsdom)'] = best(runs, () => sanitizeHtml(html));
  const clean = sanitizeHtml(html);
  const blocks = codeBlocks(text);
  const labelled = blocks.filter((b) => b.language);
  const unlabelled = blocks.filter((b) => !b.language);
  row['highlight labelled'] = best(1, () => labelled.forEach((b) => highlightOne(hljs, b)));
  row['highlight detect'] = best(1, () => unlabelled.forEach((b) => highlightOne(hljs, b)));
  // Insertion is measured in the web view (webkit.bench.ts): jsdom's innerHTML is quadratic.
  row['parse sanitized (jsdom DOMParser)'] = best(runs, () => {
    new dom.window.DOMParser().parseFromString(clean, 'text/html');
  });
  rows.push(row);
  console.log(
    `${mb} MB: ${blocks.length} code blocks; ` +
      Object.entries(row)
        .filter(([k]) => k !== 'MB')
        .map(([k, v]) => `${k} ${v.toFixed(0)} ms`)
        .join(', '),
  );
  console.log(
    `  ours / markdown-it = ${(row['ours (render)'] / row['markdown-it']).toFixed(2)}, ` +
      `ours / markdown-it+linkify = ${(row['ours (render)'] / row['markdown-it+linkify']).toFixed(2)}, ` +
      `markdown-it+linkify / markdown-it = ${(row['markdown-it+linkify'] / row['markdown-it']).toFixed(2)}`,
  );
}

// Plain-text link detection on prose that holds no links: what the cheap pre-test saves.
for (const mb of sizes) {
  const prose = generateProse(mb * 1024 * 1024);
  const base = best(3, () => plain.render(prose));
  const withStock = best(3, () => stockLinkify.render(prose));
  const ours = best(3, () => renderUnsanitized(prose));
  console.log(
    `prose ${mb} MB: markdown-it ${base.toFixed(0)} ms, +linkify ${withStock.toFixed(0)} ms (×${(withStock / base).toFixed(2)}), ` +
      `ours ${ours.toFixed(0)} ms (×${(ours / base).toFixed(2)})`,
  );
}

for (let i = 1; i < rows.length; i++) {
  const [a, b] = [rows[i - 1], rows[i]];
  const growth = Object.keys(b)
    .filter((k) => k !== 'MB')
    .map((k) => `${k} ${(b[k] / a[k]).toFixed(2)}`)
    .join(', ');
  console.log(`growth ${a.MB} → ${b.MB} MB (input ×${b.MB / a.MB}): ${growth}`);
}
