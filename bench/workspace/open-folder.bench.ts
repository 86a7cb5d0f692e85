// Opening a large folder in the real app: 10,000 files in 500 folders, 2,000 of them Markdown.
// Times the folder command from the menu event until the tree's rows are in the page and the
// frame that paints them begins (the open dialog's answer included), and, for scale, `find -type f` over the same tree in the same run. Prints figures.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { launchApp, quitAll } from '../../tests/e2e/harness';
import { figure } from '../figure';

const FOLDERS = 500;
const FILES_PER_FOLDER = 20;
const MARKDOWN_PER_FOLDER = 4;
const RUNS = 9;

/** 25 top folders of 20 subfolders each; every subfolder holds 4 Markdown and 16 other files. */
function makeTree(root: string): void {
  for (let f = 0; f < FOLDERS; f++) {
    const dir = join(root, `group-${String(Math.floor(f / 20)).padStart(2, '0')}`, `folder-${String(f).padStart(3, '0')}`);
    mkdirSync(dir, { recursive: true });
    for (let i = 0; i < FILES_PER_FOLDER; i++) {
      const name = i < MARKDOWN_PER_FOLDER ? `note-${i}.md` : i % 2 ? `image-${i}.png` : `data-${i}.txt`;
      writeFileSync(join(dir, name), i < MARKDOWN_PER_FOLDER ? `# Note ${f}.${i}\n` : 'x');
    }
  }
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

afterAll(quitAll);

it('opens a folder of 10,000 files', async () => {
  const home = mkdtempSync(join(tmpdir(), 'quillora-bench-'));
  const root = join(home, 'Documents', 'big');
  makeTree(root);
  // Each open-folder command takes the next dialog answer; the active tab would otherwise
  // stop the first-document step, so every run ends by closing it again.
  const app = await launchApp({ home, dialogAnswers: Array(RUNS + 1).fill(root) });

  const findMs: number[] = [];
  const openMs: number[] = [];
  const listingMs: number[] = [];
  for (let run = 0; run <= RUNS; run++) {
    const t0 = process.hrtime.bigint();
    const found = execFileSync('find', [root, '-type', 'f'], { maxBuffer: 64 << 20 }).toString().split('\n').length - 1;
    const t1 = process.hrtime.bigint();
    const result = await app.execAsync<{ ms: number; files: number }>(
      `const [done, rootPath] = [arguments[arguments.length - 1], arguments[0]];
      const count = (n) => n.type === 'file' ? 1 : n.children.reduce((s, c) => s + count(c), 0);
      const before = window.__quilloraWorkspace.state().fileTree;
      const start = performance.now();
      // The tree counts as shown in the frame after its rows are in the page.
      const observer = new MutationObserver(() => {
        const s = window.__quilloraWorkspace.state();
        if (s.rootPath !== rootPath || !s.fileTree || s.fileTree === before || !document.querySelector('.explorer-tree .tree-row')) return;
        observer.disconnect();
        requestAnimationFrame(() => done({ ms: performance.now() - start, files: count(s.fileTree) }));
      });
      observer.observe(document.body, { childList: true, subtree: true });
      window.__quilloraDispatch('menu-event', JSON.stringify('open_folder'));`,
      root,
    );
    await app.keys('ctrl+w');
    const listing = await app.execAsync<number>(
      `const [done, path] = [arguments[arguments.length - 1], arguments[0]];
      const start = performance.now();
      const next = (n) => n === 0 ? done((performance.now() - start) / 20)
        : window.__quillora.invoke('fs_read_dir', { path }).then(() => next(n - 1));
      next(20);`,
      join(root, 'group-00', 'folder-000'),
    );
    listingMs.push(listing);
    if (run === 0) {
      console.log(`tree: ${found} files on disk, ${result.files} documents in the tree`);
      continue; // warm-up: fills the file-system cache for both sides
    }
    findMs.push(Number(t1 - t0) / 1e6);
    openMs.push(result.ms);
  }
  const f = median(findMs);
  const o = median(openMs);
  console.log(`find -type f      median ${f.toFixed(1)} ms  (${findMs.map((x) => x.toFixed(1)).join(', ')})`);
  console.log(`open folder (app) median ${o.toFixed(1)} ms  (${openMs.map((x) => x.toFixed(1)).join(', ')})`);
  console.log(`one directory listing through the bridge, one at a time: median ${median(listingMs).toFixed(2)} ms`);
  console.log(`ratio ${(o / f).toFixed(2)} (goal: within 3)`);
  figure({ section: 'folder', figure: 'open a folder of 10,000 files', value: o, unit: 'ms', anchor: 'find -type f', anchorValue: f, goal: '≤ 3× anchor' });
});
