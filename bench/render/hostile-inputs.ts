// Hostile and unlucky Markdown inputs: the CommonMark reference implementation's pathological
// set, the ReDoS cases found in another renderer, and shapes that once stalled this renderer
// (deep emphasis, long backtick runs, thousands of footnotes or columns, megabytes of one word or
// one line). Each comes with a friendly document of the same size, whose time is the yardstick.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

export interface HostileInput {
  name: string;
  text: string;
  /**
   * Why the real window is still known to exceed this input's budget. Such an input is still
   * opened and its figures printed, but it does not fail the window's check until it is mended.
   */
  knownSlowInWindow?: string;
}

const ROOT = join(import.meta.dirname, '..', '..', 'tests', 'corpus', 'markdown', 'pathological');

interface CmarkCase {
  name: string;
  segments?: [string, number][];
}

function backtickRuns(count: number): string {
  let s = '';
  for (let x = 1; x <= count; x++) s += 'e' + '`'.repeat(x);
  return s;
}

function footnotes(count: number): string {
  const refs: string[] = [];
  const defs: string[] = [];
  for (let i = 1; i <= count; i++) {
    refs.push(`Point ${i}.[^${i}]`);
    defs.push(`[^${i}]: Note ${i}.`);
  }
  // One reference a line: a paragraph of many short lines, as an author would write it.
  return `${refs.join('\n')}\n\n${defs.join('\n')}\n`;
}

function wideTable(columns: number, rows: number): string {
  const row = (cell: (c: number) => string) => `|${Array.from({ length: columns }, (_, c) => ` ${cell(c)} `).join('|')}|`;
  const lines = [row((c) => `h${c}`), row(() => '---')];
  for (let r = 0; r < rows; r++) lines.push(row((c) => `${r}.${c}`));
  return lines.join('\n') + '\n';
}

/** Prose of about `chars` characters on one line. */
function oneLine(chars: number): string {
  const words = 'the quick brown fox jumps over the lazy dog and reads *some* text '.repeat(Math.ceil(chars / 66));
  return words.slice(0, chars);
}

/** Every hostile input; `scale` below 1 shrinks the generated ones (for quick runs). */
export function hostileInputs(scale = 1): HostileInput[] {
  const n = (count: number) => Math.max(1, Math.round(count * scale));
  const inputs: HostileInput[] = [];
  const cmark = JSON.parse(readFileSync(join(ROOT, 'cmark-pathological.json'), 'utf8')) as { cases: CmarkCase[] };
  for (const c of cmark.cases) {
    if (c.segments) inputs.push({ name: `cmark: ${c.name}`, text: c.segments.map(([s, k]) => s.repeat(n(k))).join('') });
    else if (c.name === 'backticks') inputs.push({ name: 'cmark: backticks', text: backtickRuns(n(2499)) });
  }
  const generated = JSON.parse(readFileSync(join(ROOT, 'marked-redos-generated.json'), 'utf8')) as { name: string; markdown: string }[];
  for (const g of generated) inputs.push({ name: `redos: ${g.name}`, text: g.markdown });
  for (const f of readdirSync(join(ROOT, 'marked-redos')).filter((f) => f.endsWith('.md')).sort()) {
    inputs.push({ name: `redos: ${f}`, text: readFileSync(join(ROOT, 'marked-redos', f), 'utf8') });
  }
  inputs.push(
    { name: 'repeated "- " (960 kB)', text: '- '.repeat(n(480_000)) },
    { name: 'repeated "-" lines (960 kB)', text: '-\n'.repeat(n(480_000)) },
    { name: '20,000 footnotes', text: footnotes(n(20_000)) },
    { name: 'table of 2,000 columns', text: wideTable(n(2_000), 20) },
    { name: 'unclosed tags in an HTML block (600 kB)', text: '<div\n' + '<a "x\n'.repeat(n(100_000)) },
    { name: 'one word of 1 MB', text: 'a'.repeat(n(1 << 20)) },
    { name: 'one word of 4 MB', text: 'a'.repeat(n(4 << 20)) },
    { name: 'one line of 10 MB', text: oneLine(n(10 << 20)) },
  );
  return inputs;
}
