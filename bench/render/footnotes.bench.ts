// Footnote-heavy documents through the renderer: the cost must grow linearly with the number of
// footnotes (a rule that copies the token array per footnote grows quadratically).
//   node bench/render/run.mjs bench/render/footnotes.bench.ts [MB ...]   (default: 1 4 10)
import { renderUnsanitized } from '../../ui/render/markdown';
import { generateFootnotes } from './generate';

const sizes = (process.argv.slice(3).length ? process.argv.slice(3) : ['1', '4', '10']).map(Number);
let previous: { mb: number; ms: number } | null = null;
renderUnsanitized(generateFootnotes(256 * 1024)); // warm-up
for (const mb of sizes) {
  const text = generateFootnotes(mb * 1024 * 1024);
  const notes = (text.match(/^\[\^/gm) ?? []).length;
  const t = performance.now();
  renderUnsanitized(text);
  const ms = performance.now() - t;
  const growth = previous ? `, ×${(ms / previous.ms).toFixed(2)} for input ×${(mb / previous.mb).toFixed(1)}` : '';
  console.log(`${mb} MB, ${notes} footnotes: ${ms.toFixed(0)} ms${growth}`);
  previous = { mb, ms };
}
