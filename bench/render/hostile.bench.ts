// Times every hostile Markdown input through `renderMarkdown` (parse, render, sanitize) and
// compares it with a friendly generated document of the same size:
//   node bench/render/run.mjs bench/render/hostile.bench.ts [--check] [--scale S] [--only REGEX]
// Each input runs in a process of its own, so one that stalls is stopped at its limit and the
// others are still measured. An input's budget is the friendly document's time, but at least
// two seconds. Figures are printed; with --check the exit status is 1 when an input took more
// than ten times its budget (or was stopped there), a margin no machine's noise reaches.
import { JSDOM } from 'jsdom';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { hostileInputs } from './hostile-inputs';
import { generateDocument } from './generate';

const args = process.argv.slice(3);
const flag = (name: string) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
const scale = Number(flag('--scale') ?? '1');
const MIN_BUDGET_MS = 2000;
const MARGIN = 10;

async function timeOne(kind: 'input' | 'friendly', key: string): Promise<void> {
  const dom = new JSDOM('<!doctype html><body></body>');
  (globalThis as unknown as { window: unknown }).window = dom.window;
  const { renderMarkdown } = await import('../../ui/render/markdown');
  const text = kind === 'input' ? hostileInputs(scale).find((i) => i.name === key)!.text : generateDocument(Number(key));
  // Warmed up first, so that the figure is the input's own cost, not the compiler's.
  renderMarkdown(generateDocument(32 * 1024));
  const start = performance.now();
  const html = renderMarkdown(text);
  const ms = performance.now() - start;
  process.stdout.write(JSON.stringify({ ms, html: html.length }) + '\n');
}

function measure(kind: 'input' | 'friendly', key: string, limitMs: number): { ms: number | null; html?: number } {
  const runner = fileURLToPath(new URL('./run.mjs', import.meta.url));
  const self = fileURLToPath(import.meta.url);
  const child = spawnSync(process.execPath, ['--max-old-space-size=12288', runner, self, '--one', kind, key, '--scale', String(scale)], {
    encoding: 'utf8',
    timeout: Math.ceil(limitMs),
    maxBuffer: 1 << 20,
  });
  const line = child.stdout?.trim().split('\n').pop();
  if (child.status !== 0 || !line) return { ms: null };
  return JSON.parse(line) as { ms: number; html: number };
}

const one = args.indexOf('--one');
if (one >= 0) {
  await timeOne(args[one + 1] as 'input' | 'friendly', args[one + 2]!);
} else {
  const only = flag('--only');
  const inputs = hostileInputs(scale).filter((i) => !only || new RegExp(only).test(i.name));
  const friendly = new Map<number, number>();
  const sizeClass = (chars: number) => Math.max(1 << 16, 2 ** Math.ceil(Math.log2(chars)));
  let failed = 0;
  console.log('input'.padEnd(52), 'chars'.padStart(10), 'ms'.padStart(9), 'budget'.padStart(8), 'ratio'.padStart(7));
  for (const input of inputs) {
    const size = sizeClass(input.text.length);
    if (!friendly.has(size)) {
      const ms = measure('friendly', String(size), 600_000).ms;
      // The yardstick could not be measured (it ran out of time or memory): the inputs of its
      // size get the least budget, which is stricter, and the figures say so.
      if (ms === null) console.log(`the friendly document of ${size} characters was not measured; its inputs get ${MIN_BUDGET_MS} ms`);
      friendly.set(size, ms ?? 0);
    }
    const budget = Math.max(MIN_BUDGET_MS, friendly.get(size)!);
    const result = measure('input', input.name, budget * MARGIN);
    const ratio = result.ms === null ? Infinity : result.ms / budget;
    if (ratio > MARGIN) failed++;
    console.log(
      input.name.slice(0, 52).padEnd(52),
      String(input.text.length).padStart(10),
      (result.ms === null ? 'stopped' : result.ms.toFixed(0)).padStart(9),
      budget.toFixed(0).padStart(8),
      (result.ms === null ? `>${MARGIN}` : ratio.toFixed(2)).padStart(7),
    );
  }
  console.log(`${failed} of ${inputs.length} inputs over ${MARGIN}x their budget`);
  if (args.includes('--check') && failed > 0) process.exit(1);
}
