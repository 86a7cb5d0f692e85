// Review-mode costs on a 2,000-block document, printed as figures (no assertions):
//   the block alignment alone, the whole block diff of two renderings, and the whole review
//   pass the rendered view runs on every re-rendering (render the baseline, diff, mark);
//   and the diff of two 10,000-block lists (a 1 MB document), past the full table's bound.
// Run: npx jiti bench/review/review_bench.ts
// The DOM work (parsing HTML into elements) runs in jsdom, which parses far slower than the
// web view; the alignment figures are engine-independent.
import { JSDOM } from 'jsdom';
import { figure } from '../figure';

const dom = new JSDOM('<!doctype html><html><body></body></html>');
const g = globalThis as Record<string, unknown>;
g.window = dom.window;
g.document = dom.window.document;

const { splitBlocks, matchBlocks, diffBlocks, diffBlockLists } = await import('../../ui/render/diff');
const { applyReviewMarks } = await import('../../ui/render/review');
const { renderMarkdown } = await import('../../ui/render/markdown');

const BLOCKS = 2000;
const WORDS = 'review mark block change commit text line word table list heading code note item'.split(' ');

function paragraph(seed: number, words = 28): string {
  const out: string[] = [];
  for (let k = 0; k < words; k++) out.push(WORDS[(seed * 7 + k * 13 + ((seed * k) % 5)) % WORDS.length] + ((seed + k) % 9));
  return out.join(' ') + '.';
}

function block(i: number): string {
  if (i % 20 === 0) return `## Section ${i}`;
  if (i % 10 === 5) return `- item ${i} one\n- item ${i} two\n- item ${i} three`;
  if (i % 25 === 3) return '```js\nconst x' + i + ' = ' + i + ';\n```';
  return paragraph(i);
}

// The current text, and a baseline of the same length it differs from in scattered places:
// every 50th block edited by one word, every 100th deleted since the commit, every 100th new.
const current: string[] = [];
const baseline: string[] = [];
for (let i = 0; i < BLOCKS; i++) {
  const text = block(i);
  if (i % 100 === 60) {
    current.push(text);
    continue;
  }
  if (i % 100 === 40) baseline.push(paragraph(i + 100000));
  baseline.push(i % 50 === 7 ? text.replace(/\.$/, ' extra.') : text);
  current.push(text);
}
const currentText = current.join('\n\n');
const baselineText = baseline.join('\n\n');

function measure(label: string, runs: number, fn: () => void): void {
  fn(); // warm-up
  const times: number[] = [];
  for (let r = 0; r < runs; r++) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`${label.padEnd(58)} median ${median.toFixed(1).padStart(8)} ms   min ${times[0].toFixed(1).padStart(8)} ms`);
  figure({ section: 'review', figure: label, value: median, unit: 'ms' });
}

const currentHtml = renderMarkdown(currentText);
const baselineHtml = renderMarkdown(baselineText);
const after = splitBlocks(currentHtml);
const before = splitBlocks(baselineHtml);
console.log(`blocks: current ${after.length}, baseline ${before.length} (product ${after.length * before.length})`);

measure('renderMarkdown, one 2,000-block text', 5, () => renderMarkdown(baselineText));
measure('splitBlocks, one rendering', 5, () => splitBlocks(currentHtml));
measure('matchBlocks, alignment only', 5, () => matchBlocks(before, after));
measure('diffBlocks, two renderings', 5, () => diffBlocks(currentHtml, baselineHtml));

const same = Array.from({ length: 2000 }, (_, i) => `<p>b${i}</p>`).join('');
measure('diffBlocks, 2,000 x 2,000 identical one-word paragraphs', 5, () => diffBlocks(same, same));

const diff = diffBlocks(currentHtml, baselineHtml);
const counts = { added: 0, modified: 0 };
for (const mark of diff.marks.values()) counts[mark]++;
console.log(`result: ${counts.added} added, ${counts.modified} modified, ${diff.removals.length} removed`);

const content = document.createElement('div');
document.body.append(content);
content.innerHTML = currentHtml;
const state = { active: true, baseline: baselineText, current: currentText, editMode: false };
measure('review pass, rendering of the current text given', 5, () =>
  applyReviewMarks(content, { ...state, html: currentHtml }),
);
measure('review pass, current text rendered again', 5, () => applyReviewMarks(content, state));

// A 1 MB document has about 10,000 blocks: too many for the full table (100 million cells), so
// the diff aligns them by their edit script. Scattered edits: every 100th block changed by a
// word, every 300th deleted, every 400th preceded by a new one.
const longBefore = Array.from({ length: 10_000 }, (_, i) => ({ tag: i % 8 === 0 ? 'h2' : 'p', text: paragraph(i) }));
const longAfter = longBefore.flatMap((b, i) =>
  i % 100 === 50 ? [{ ...b, text: `${b.text} extra` }] : i % 300 === 20 ? [] : i % 400 === 30 ? [{ tag: 'p', text: paragraph(i + 500000) }, b] : [b],
);
measure('diffBlockLists, 10,000 blocks with scattered edits', 5, () => diffBlockLists(longBefore, longAfter));
const longDiff = diffBlockLists(longBefore, longAfter);
console.log(`result: ${longDiff.marks.length} marked, ${longDiff.removals.length} removed, too large: ${longDiff.tooLarge}`);
