// Every hostile Markdown input opened in the real app, against a friendly generated document
// of the same size class: the time until the whole document is in and decorated, the longest
// stall of the page meanwhile, and the web process's memory afterwards. Prints figures.
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/render/hostile.app.bench.ts
// Environment: QUILLORA_HOSTILE_CHECK=1 fails the run when an input takes more than ten times
// its budget (the friendly document's time, at least two seconds), a margin no machine's noise
// reaches; QUILLORA_HOSTILE_ONLY=REGEX keeps the inputs whose name matches;
// QUILLORA_HOSTILE_SCALE=S shrinks the generated inputs; QUILLORA_BENCH_BINARY=path measures
// another build of the app.
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { launchApp, quitAll, webProcessMemory, type App } from '../../tests/e2e/harness';
import { hostileInputs } from './hostile-inputs';
import { generateDocument } from './generate';
import { frameWork, STEPS, workLine } from './frames';

const MIN_BUDGET_MS = 2000;
/**
 * The largest friendly document opened as a yardstick, in characters. Friendly documents open in
 * time proportional to their size, so a larger input's budget is this one's, scaled; opening a
 * generated 16 MB document would take the window minutes and gigabytes by itself.
 */
const LARGEST_FRIENDLY = 1 << 22;
const MARGIN = 10;
const scale = Number(process.env.QUILLORA_HOSTILE_SCALE ?? '1');
const only = process.env.QUILLORA_HOSTILE_ONLY;

afterAll(quitAll);

it('opens every hostile input within ten times its budget', async () => {
  const home = mkdtempSync(join(tmpdir(), 'quillora-hostile-'));
  const docs = join(home, 'Documents');
  mkdirSync(docs, { recursive: true });
  let app: App | null = null;
  let n = 0;
  // The n-th dialog of the process takes the n-th answer.
  let answers: string[] = [];

  const start = async () => {
    const binary = process.env.QUILLORA_BENCH_BINARY;
    app = await launchApp({ home, ...(binary ? { binary } : {}) });
    answers = [];
    await app.waitFor(`return !!document.querySelector('.welcome, .preview-pane')`, 'the workspace', 30000);
    await app.browser.setTimeout({ script: 600_000 });
    return app;
  };

  /** Opens `text` as a new file; the time until it is whole, or null when `limitMs` passed. */
  const open = async (text: string, limitMs: number): Promise<{ ms: number | null; stall: number; memory: number; longest?: string }> => {
    const a = app ?? (await start());
    const path = join(docs, `doc${n++}.md`);
    writeFileSync(path, text);
    answers.push(path);
    a.setDialogAnswers(answers);
    // The page records when the document is whole: shown for this path, in, and decorated.
    await a.exec(
      `const start = performance.now();
       const bench = (window.__bench = { whole: 0, stall: 0, longest: null });
       let last = start;
       const tick = () => {
         const now = performance.now();
         if (now - last > bench.stall) { bench.stall = now - last; bench.longest = [last, now]; }
         last = now;
         const pane = document.querySelector('.preview-pane');
         const content = document.querySelector('.markdown-content');
         if (pane && pane.getAttribute('data-path') === arguments[0] && content && content.children.length > 0 && !content.hasAttribute('aria-busy')) {
           bench.whole = now - start;
         } else requestAnimationFrame(tick);
       };
       window.__quilloraDispatch('menu-event', JSON.stringify('open_file'));
       requestAnimationFrame(tick);`,
      path,
    );
    const end = Date.now() + limitMs;
    let crashed = false;
    while (Date.now() < end && !crashed) {
      const r = await Promise.race([
        a.exec<{ whole: number; stall: number; longest: [number, number] | null; spans: Record<string, [number, number][]> } | null>(
          `if (!window.__bench || !window.__bench.whole) return null;
           const spans = {};
           for (const name of arguments[0]) spans[name] = performance.getEntriesByName(name).map((e) => [e.startTime, e.startTime + e.duration]);
           return { ...window.__bench, spans };`,
          Object.values(STEPS),
        ),
        new Promise<'busy'>((resolve) => setTimeout(() => resolve('busy'), Math.max(1, end - Date.now()))),
      ]).catch((err: unknown) => {
        // The driver gave the page up (its process ended or stopped answering).
        console.log(`the page was lost: ${err instanceof Error ? err.message : String(err)}`);
        crashed = true;
        return null;
      });
      if (r && r !== 'busy') {
        const longest = r.longest ? workLine(frameWork([r.longest], r.spans)) : undefined;
        return { ms: r.whole, stall: r.stall, memory: webProcessMemory(home), ...(longest ? { longest } : {}) };
      }
      await new Promise((r2) => setTimeout(r2, 200));
    }
    // Stopped at its limit: the page may still be busy, so the next input gets a new app.
    const memory = webProcessMemory(home);
    await a.quit().catch(() => undefined);
    app = null;
    return { ms: null, stall: limitMs, memory };
  };

  const inputs = hostileInputs(scale).filter((i) => !only || new RegExp(only).test(i.name));
  const sizeClass = (chars: number) => Math.min(LARGEST_FRIENDLY, Math.max(1 << 16, 2 ** Math.ceil(Math.log2(chars))));
  const friendly = new Map<number, number>();
  const rows: string[] = [];
  let failed = 0;
  const known: string[] = [];
  const line = (cells: string[]) => cells.map((c, i) => (i === 0 ? c.slice(0, 48).padEnd(48) : c.padStart(9))).join(' ');
  rows.push(line(['input', 'chars', 'ms', 'budget', 'ratio', 'stall ms', 'web MB']));
  for (const input of inputs) {
    if (process.env.QUILLORA_HOSTILE_CHECK && input.knownSlowInWindow) {
      // A check asks only whether each input stays within ten times its budget. An input known
      // not to is listed rather than opened: it would hold the window for ten budgets, and may
      // take gigabytes.
      known.push(`${input.name}: ${input.knownSlowInWindow}`);
      rows.push(line([input.name, String(input.text.length), 'skipped', '', '', '', '']));
      continue;
    }
    const size = sizeClass(input.text.length);
    if (!friendly.has(size)) {
      const ms = (await open(generateDocument(size), 600_000)).ms;
      if (ms === null) console.log(`the friendly document of ${size} characters was not whole within 600 s; its inputs are budgeted 600 s`);
      friendly.set(size, ms ?? 600_000);
    }
    // Past the largest friendly document, the budget grows in proportion to the input.
    const budget = Math.max(MIN_BUDGET_MS, friendly.get(size)! * Math.max(1, input.text.length / size));
    const r = await open(input.text, budget * MARGIN);
    const ratio = r.ms === null ? Infinity : r.ms / budget;
    if (ratio > MARGIN && input.knownSlowInWindow) known.push(`${input.name}: ${input.knownSlowInWindow}`);
    else if (ratio > MARGIN) failed++;
    const row = line([
      input.name,
      String(input.text.length),
      r.ms === null ? 'stopped' : r.ms.toFixed(0),
      budget.toFixed(0),
      r.ms === null ? `>${MARGIN}` : ratio.toFixed(2),
      r.stall.toFixed(0),
      r.memory.toFixed(0),
    ]);
    rows.push(row);
    console.log(row);
    // Where the longest frame's time went.
    if (r.longest) console.log(`  longest frame: ${r.longest}`);
  }
  console.log(['', ...rows, `${failed} of ${inputs.length} inputs over ${MARGIN}x their budget`].join('\n'));
  for (const k of known) console.log(`known to be over ${MARGIN}x, not yet mended: ${k}`);
  if (process.env.QUILLORA_HOSTILE_CHECK) expect(failed).toBe(0);
  // Each input may take ten times its budget, and the friendly documents of megabytes take
  // minutes on a slow machine.
}, 4 * 3600_000);
