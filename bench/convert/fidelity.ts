// How much of each corpus DOCX a reader gets to see, measured against pandoc:
//   node bench/render/run.mjs bench/convert/fidelity.ts [BUILD_DIR] [CORPUS_DIR]
//
// For every DOCX in the corpus folder, our Markdown (quillora-convert) is rendered through
// the page's own renderMarkdown and reduced to its text; pandoc's plain-text output of the
// same file is the reference. Words are runs of letters, lower-cased and counted as a
// multiset; a document's recall is the share of pandoc's words that our text also holds.
// A "stray marker" is a literal * or _ in our rendered text beyond what pandoc's text has:
// emphasis syntax that the renderer did not read as meant.
//
// Prints the median recall, every document below 0.90 and every document with stray markers.
// FIDELITY_DUMP=DIR writes both texts of every document there. Asserts nothing.
import { JSDOM } from 'jsdom';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { renderMarkdown } from '../../ui/render/markdown';

const dom = new JSDOM('<!doctype html><body></body>');
(globalThis as unknown as { window: unknown }).window = dom.window;

const root = resolve(import.meta.dirname, '../..');
const build = resolve(root, process.argv[3] ?? 'build');
const corpus = resolve(root, process.argv[4] ?? '../shared/corpus/docx');
const tool = join(build, 'quillora-convert');
if (!existsSync(tool)) {
  console.error(`missing ${tool}: cmake --build ${build} --target quillora-convert`);
  process.exit(1);
}

function words(text: string): Map<string, number> {
  const counts = new Map<string, number>();
  for (const w of text.toLowerCase().match(/\p{L}+/gu) ?? []) counts.set(w, (counts.get(w) ?? 0) + 1);
  return counts;
}

function recall(ours: Map<string, number>, reference: Map<string, number>): number {
  let total = 0;
  let found = 0;
  for (const [w, n] of reference) {
    total += n;
    found += Math.min(n, ours.get(w) ?? 0);
  }
  return total === 0 ? 1 : found / total;
}

function count(text: string, c: string): number {
  return text.split(c).length - 1;
}

function renderedText(markdown: string): string {
  const container = dom.window.document.createElement('div');
  // Block boundaries become white space, as they are on screen.
  container.innerHTML = renderMarkdown(markdown).replace(/<\/(p|li|h\d|td|th|tr|pre|blockquote)>|<br\s*\/?>/g, '$& ');
  return container.textContent ?? '';
}

interface Row {
  name: string;
  recall: number;
  stray: string;
  note: string;
}

const rows: Row[] = [];
for (const name of readdirSync(corpus).filter((n) => n.toLowerCase().endsWith('.docx')).sort()) {
  const file = join(corpus, name);
  const pandoc = spawnSync('pandoc', ['-f', 'docx', '-t', 'plain', '--wrap=none', file], { encoding: 'utf8' });
  if (pandoc.status !== 0) {
    rows.push({ name, recall: NaN, stray: '', note: 'pandoc cannot read it' });
    continue;
  }
  let markdown: string;
  try {
    markdown = execFileSync(tool, [file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    const stderr = String((e as { stderr?: string }).stderr ?? '').trim();
    rows.push({ name, recall: 0, stray: '', note: `not converted: ${stderr}` });
    continue;
  }
  const ours = renderedText(markdown);
  // FIDELITY_DUMP=DIR keeps both texts of every document for a closer look.
  if (process.env.FIDELITY_DUMP) {
    writeFileSync(join(process.env.FIDELITY_DUMP, `${name}.ours.txt`), ours);
    writeFileSync(join(process.env.FIDELITY_DUMP, `${name}.pandoc.txt`), pandoc.stdout);
  }
  const stray = ['*', '_']
    .filter((c) => count(ours, c) > count(pandoc.stdout, c))
    .map((c) => `${c}×${count(ours, c) - count(pandoc.stdout, c)}`)
    .join(' ');
  rows.push({ name, recall: recall(words(ours), words(pandoc.stdout)), stray, note: '' });
}

const measured = rows.filter((r) => !Number.isNaN(r.recall)).map((r) => r.recall).sort((a, b) => a - b);
const mid = measured.length / 2;
const median = measured.length % 2 ? measured[Math.floor(mid)]! : (measured[mid - 1]! + measured[mid]!) / 2;
const low = rows.filter((r) => r.recall < 0.9);
const strays = rows.filter((r) => r.stray !== '');

console.log(`documents: ${rows.length} (${measured.length} read by pandoc)`);
console.log(`median word recall: ${median.toFixed(4)}`);
console.log(`below 0.90: ${low.length}`);
for (const r of low) console.log(`  ${r.recall.toFixed(3)}  ${r.name}${r.note ? `  (${r.note})` : ''}`);
console.log(`with stray markers: ${strays.length}`);
for (const r of strays) console.log(`  ${r.stray}  ${r.name}`);
for (const r of rows.filter((r) => Number.isNaN(r.recall))) console.log(`not measured: ${r.name} (${r.note})`);
