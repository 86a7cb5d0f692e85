// Typing into the editor of the real app against a bare WebKit text field holding the same
// text, in the same web view and the same run: per keystroke, the time from the page handling
// the key to the frame that shows it painted. Keys go through the X server (xdotool), as a
// person types them. Prints the medians at 10 KB, 100 KB and 1 MB and their ratio.
// Run: npx vitest run --config bench/workspace/vitest.config.ts bench/editor
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { EDITOR_TEXT, launchApp, quitAll, type App } from '../../tests/e2e/harness';
import { generateDocument } from '../render/generate';
import { figure } from '../figure';

// [label, bytes, keys typed]: fewer keys where a bare field takes a second or more per key.
const SIZES: [string, number, number][] = [
  ['10 KB', 10 * 1024, 30],
  ['100 KB', 100 * 1024, 20],
  ['1 MB', 1024 * 1024, 10],
];
const KEY_DELAY_MS = Number(process.env.QUILLORA_BENCH_KEY_DELAY ?? 120);

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** Records, for every printable key the page handles, the time until the next frame is painted. */
const PROBE = `
  window.__latencies = [];
  if (!window.__probe) {
    window.__probe = true;
    document.addEventListener('keydown', (e) => {
      if (e.key.length !== 1 || e.ctrlKey) return;
      const handled = performance.now();
      requestAnimationFrame(() => {
        // The frame's callbacks run before it is painted; the message arrives after it.
        const ch = new MessageChannel();
        ch.port1.onmessage = () => window.__latencies.push(performance.now() - handled);
        ch.port2.postMessage(0);
      });
    }, true);
  }`;

async function typeAndMeasure(app: App, keys: number): Promise<number[]> {
  await app.exec(PROBE);
  const text = 'abcdefghijklmnopqrstuvwxyz0123456789'.slice(0, keys);
  await app.type(text, KEY_DELAY_MS);
  return app.waitFor<number[]>(
    'return window.__latencies.length >= arguments[0] ? window.__latencies : null',
    'every key painted',
    600_000,
    keys,
  );
}

afterAll(quitAll);

it('editor keystroke: handled to painted, against a bare text field', async () => {
  const home = mkdtempSync(join(tmpdir(), 'quillora-bench-'));
  mkdirSync(join(home, 'Documents'), { recursive: true });
  const docs = SIZES.map(([label, bytes]) => {
    const path = join(home, 'Documents', `${label.replace(' ', '')}.md`);
    writeFileSync(path, generateDocument(bytes));
    return path;
  });
  const small = join(home, 'Documents', 'start.md');
  writeFileSync(small, '# Start\n');
  const app = await launchApp({ home, dialogAnswers: [small, ...docs] });
  await app.browser.setTimeout({ script: 600_000 });
  await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
  // Edit mode first: the large documents then open straight into the editor.
  await app.keys('ctrl+o');
  await app.waitFor(`return window.__quilloraWorkspace.state().activeTab === arguments[0]`, 'the first document', 20000, small);
  await app.keys('ctrl+e');
  await app.waitFor(`return !!document.activeElement?.closest('.editor-field')`, 'the editor');

  const rows: string[] = [];
  const keyTimes: string[] = [];
  for (const [i, [label, , keys]] of SIZES.entries()) {
    await app.keys('ctrl+o');
    await app.waitFor(`return window.__quilloraWorkspace.state().activeTab === arguments[0]`, label, 60000, docs[i]);
    await app.waitFor(`return (${EDITOR_TEXT}).startsWith('#')`, `${label} in the editor`, 60000);
    await app.exec(`document.querySelector('.editor-field .cm-content').focus()`);
    await app.keys('ctrl+End');
    // Let the page settle after opening the document (its first render, workers starting).
    await new Promise((r) => setTimeout(r, 3000));
    const editor = await typeAndMeasure(app, keys);
    const typed = await app.exec<number>(`return window.__quilloraWorkspace.state().tabs.find((t) => t.path === arguments[0]).content.length`, docs[i]);

    // The same text in a bare field laid over the window, caret at its end.
    await app.exec(
      `const f = document.createElement('textarea');
       f.id = 'bare-field';
       f.style.cssText = 'position:fixed;inset:0;z-index:100000;width:100vw;height:100vh;font:14px monospace;';
       f.value = window.__quilloraWorkspace.state().tabs.find((t) => t.path === arguments[0]).content;
       document.body.appendChild(f);
       f.focus();
       f.setSelectionRange(f.value.length, f.value.length);`,
      docs[i],
    );
    await new Promise((r) => setTimeout(r, 1000));
    const bare = await typeAndMeasure(app, keys);
    await app.exec(`document.getElementById('bare-field').remove()`);

    const e = median(editor);
    const b = median(bare);
    rows.push(`| ${label} (${typed} chars) | ${e.toFixed(1)} ms | ${b.toFixed(1)} ms | ${(e / b).toFixed(2)} |`);
    figure({ section: 'editor', figure: `keystroke handled to painted, ${label}`, value: e, unit: 'ms', anchor: 'bare text field', anchorValue: b, goal: '≤ 0.25× anchor' });
    keyTimes.push(`${label}: editor ${editor.map((x) => x.toFixed(0)).join(' ')}; bare ${bare.map((x) => x.toFixed(0)).join(' ')}`);
  }
  console.log(`Keystroke handled → painted, median of each run's keys (key every ${KEY_DELAY_MS} ms)`);
  console.log('| document | editor | bare text field | editor / bare |');
  console.log('|---|---|---|---|');
  for (const r of rows) console.log(r);
  console.log('Every key, in ms:');
  for (const k of keyTimes) console.log(k);
});
