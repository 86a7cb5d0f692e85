// The explorer sidebar in the real window: empty state, the tree of an opened folder with
// collapsing and the recent list, the tree following files created and deleted by other
// programs (with the tabs of deleted files), copy path and reveal from the context menu, and
// the resize strip dragged with the real pointer.
import { execFile } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, type App } from './harness';

const run = promisify(execFile);
const home = mkdtempSync(join(tmpdir(), 'quillora-home-'));
const proj = join(home, 'Documents', 'proj');
const at = (rel: string) => join(proj, rel);

const FILES = {
  'Documents/proj/a.md': '# A\n',
  'Documents/proj/notes/b.md': '# B\n',
  'Documents/proj/gone.md': '# Gone\n',
  'Documents/proj/kept.md': '# Kept\n',
  'Documents/proj/long-document-name-that-does-not-fit-the-row.md': '# Long\n',
};

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function shot(app: App, name: string): Promise<void> {
  await app.execAsync(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));`);
  await app.screenshot(name);
}

/** Rows of the tree as "dir:name" and "file:name", in display order. */
const ROWS = `return [...document.querySelectorAll('.explorer-tree .tree-row')].map((r) =>
  (r.classList.contains('tree-folder') ? 'dir:' : 'file:') + r.textContent);`;

/** Presses the left button on the centre of an element, moves by dx in steps, and releases. */
async function drag(app: App, selector: string, dx: number): Promise<void> {
  const box = await app.exec<{ x: number; y: number; chromeY: number }>(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: r.left + r.width / 2, y: r.top + r.height / 2, chromeY: window.outerHeight - window.innerHeight };`,
    selector,
  );
  const { stdout: ids } = await run('xdotool', ['search', '--onlyvisible', '--class', 'quillora'], { env: app.env });
  const id = ids.trim().split('\n').pop()!;
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id], { env: app.env });
  const num = (k: string) => Number(new RegExp(`^${k}=(-?\\d+)$`, 'm').exec(stdout)?.[1] ?? 0);
  const x = Math.round(num('X') + box.x);
  const y = Math.round(num('Y') + box.chromeY + box.y);
  const xdo = (...args: string[]) => run('xdotool', args, { env: app.env });
  // No --sync: the pointer may already be there, and xdotool would then wait for a move.
  await xdo('mousemove', String(x), String(y));
  await sleep(50);
  await xdo('mousedown', '1');
  for (let i = 1; i <= 10; i++) {
    await xdo('mousemove', String(Math.max(1, x + Math.round((dx * i) / 10))), String(y));
    await sleep(30);
  }
  await xdo('mouseup', '1');
  await sleep(300);
}

describe('explorer sidebar', () => {
  let app: App;
  const sidebarWidth = () => app.exec<number>(`return document.querySelector('.sidebar').getBoundingClientRect().width`);
  const tabs = () => app.exec<string[]>(`return window.__quilloraWorkspace.state().tabs.map((t) => t.path)`);
  const clickRow = async (path: string) => {
    await app.click(`.tree-row[data-path="${path}"]`);
    await app.waitFor(`return window.__quilloraWorkspace.state().activeTab === arguments[0]`, `${path} active`, 5000, path);
  };

  beforeAll(async () => {
    mkdirSync(join(proj, 'empty'), { recursive: true });
    app = await launchApp({ home, files: FILES, dialogAnswers: [proj] });
    // A stand-in file manager that records the folders it is asked to show.
    const bin = join(home, 'fake-files');
    writeFileSync(bin, `#!/bin/sh\necho "$1" >> "${join(home, 'shown-folders.txt')}"\n`);
    chmodSync(bin, 0o755);
    mkdirSync(join(home, '.local/share/applications'), { recursive: true });
    writeFileSync(
      join(home, '.local/share/applications/fake-files.desktop'),
      `[Desktop Entry]\nType=Application\nName=Fake Files\nExec=${bin} %u\nMimeType=inode/directory;\nNoDisplay=true\n`,
    );
    writeFileSync(join(home, '.config/mimeapps.list'), '[Default Applications]\ninode/directory=fake-files.desktop\n');
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
  });
  afterAll(quitAll);

  it('starts with the empty state and its three actions', async () => {
    const empty = await app.exec(`const e = document.querySelector('.sidebar-empty');
      return e && { heading: e.querySelector('h2').textContent, buttons: [...e.querySelectorAll('button')].map((b) => b.textContent) };`);
    expect(empty).toEqual({ heading: '还没有文件', buttons: ['新建Ctrl+N', '文件Ctrl+O', '文件夹Ctrl+Shift+O'] });
    expect(await sidebarWidth()).toBe(240);
    await shot(app, 'explorer-empty');
  });

  it('shows the opened folder: root, subfolders before files, empty folders left out', async () => {
    await app.keys('ctrl+shift+o');
    await app.waitFor(`return document.querySelectorAll('.explorer-tree .tree-row').length > 0`, 'the tree');
    expect(await app.exec(ROWS)).toEqual([
      'dir:proj',
      'dir:notes',
      'file:b',
      'file:a',
      'file:gone',
      'file:kept',
      'file:long-document-name-that-does-not-fit-the-row',
    ]);
    expect(await app.exec(`return document.querySelector('.explorer-header .explorer-title').textContent`)).toBe('proj');
    // The folder's first document is open, highlighted in the tree, and not a recent entry.
    await app.waitFor(`return document.querySelector('.tree-file.is-active')?.textContent === 'b'`, 'b highlighted');
    expect(await app.exec(`return !!document.querySelector('.explorer-recent')`)).toBe(false);
    await clickRow(at('a.md'));
    expect(await app.exec(`return [...document.querySelectorAll('.sidebar-recent')].map((e) => [e.querySelector('.sidebar-recent-name').textContent, e.querySelector('.sidebar-recent-dir').textContent, e.classList.contains('is-active')])`)).toEqual([
      ['a', 'Documents/proj', true],
    ]);
    await shot(app, 'explorer-tree');
  });

  it('follows a file created by another program and keeps a collapsed folder collapsed', async () => {
    await app.click(`.tree-folder[data-path="${at('notes')}"]`);
    expect(await app.exec(ROWS)).not.toContain('file:b');
    const started = Date.now();
    writeFileSync(at('new.md'), '# New\n');
    await app.waitFor(`return !!document.querySelector('.tree-row[data-path$="/proj/new.md"]')`, 'new.md in the tree', 8000);
    expect(Date.now() - started).toBeLessThan(4000);
    expect(await app.exec(ROWS)).toEqual([
      'dir:proj',
      'dir:notes',
      'file:a',
      'file:gone',
      'file:kept',
      'file:long-document-name-that-does-not-fit-the-row',
      'file:new',
    ]);
    expect(await app.exec(`return document.querySelector('.tree-folder[data-path$="/notes"]').getAttribute('aria-expanded')`)).toBe('false');
  });

  it('closes the tab of a deleted clean file; a tab with unsaved edits stays', async () => {
    await clickRow(at('gone.md'));
    await clickRow(at('kept.md'));
    await app.keys('ctrl+e');
    await app.waitFor(`return !!document.activeElement?.closest('.editor-field')`, 'the editor');
    await app.type('draft');
    // Every typed key has reached the draft before the editor is left.
    await app.waitFor(
      `const tab = window.__quilloraWorkspace.state().tabs.find((t) => t.path.endsWith('/kept.md'));
       return tab?.dirty && tab.content === 'draft# Kept\\n';`,
      'kept.md holding the draft',
    );
    await app.keys('ctrl+e');
    rmSync(at('gone.md'));
    rmSync(at('kept.md'));
    await app.waitFor(`return !window.__quilloraWorkspace.state().tabs.some((t) => t.path.endsWith('/gone.md'))`, 'the tab of gone.md to close', 8000);
    expect(await tabs()).toContain(at('kept.md'));
    expect(await app.exec(`return window.__quilloraWorkspace.state().tabs.find((t) => t.path.endsWith('/kept.md')).content`)).toBe('draft# Kept\n');
    expect(await app.exec(ROWS)).not.toContain('file:kept');
  });

  it('copies a path from the context menu to the clipboard', async () => {
    await app.click(`.tree-row[data-path="${at('a.md')}"]`, 3);
    await app.waitFor(`return !!document.querySelector('.context-menu')`, 'the context menu');
    expect(await app.exec(`return [...document.querySelectorAll('.context-item')].map((b) => b.textContent)`)).toEqual(['复制路径', '在文件管理器中显示', '导出 PDF']);
    await shot(app, 'explorer-context-menu');
    await app.click('.context-item[data-action="copy.path"]');
    expect(await app.exec(`return !!document.querySelector('.context-menu')`)).toBe(false);
    let clip = '';
    for (let i = 0; i < 20 && clip !== at('a.md'); i++) {
      await sleep(100);
      clip = (await run('xclip', ['-o', '-selection', 'clipboard'], { env: app.env }).catch(() => ({ stdout: '' }))).stdout;
    }
    expect(clip).toBe(at('a.md'));
  });

  it('a click beside the context menu closes it without action; reveal shows the folder', async () => {
    await app.click(`.tree-row[data-path="${at('a.md')}"]`, 3);
    await app.waitFor(`return !!document.querySelector('.context-menu')`, 'the context menu');
    await app.click('.preview-pane');
    expect(await app.exec(`return !!document.querySelector('.context-layer')`)).toBe(false);
    await app.click(`.tree-row[data-path="${at('a.md')}"]`, 3);
    await app.click('.context-item[data-action="reveal.finder"]');
    let shown = '';
    for (let i = 0; i < 50 && !shown; i++) {
      await sleep(100);
      try {
        shown = readFileSync(join(home, 'shown-folders.txt'), 'utf8');
      } catch {
        /* not yet */
      }
    }
    expect(shown.trim().replace(/^file:\/\//, '')).toBe(proj);
  });

  it('resizes by dragging the strip within 180 to 400 px, stored once at the end of the drag', async () => {
    await drag(app, '.sidebar-resizer', 100);
    expect(await sidebarWidth()).toBe(340);
    expect(await app.exec(`return localStorage.getItem('quillora-sidebar-width')`)).toBe('340');
    await drag(app, '.sidebar-resizer', 600);
    expect(await sidebarWidth()).toBe(400);
    await drag(app, '.sidebar-resizer', -600);
    expect(await sidebarWidth()).toBe(180);
    expect(await app.exec(`return localStorage.getItem('quillora-sidebar-width')`)).toBe('180');
    await shot(app, 'explorer-narrow');
    await drag(app, '.sidebar-resizer', 80);
    expect(await sidebarWidth()).toBe(260);
  });

  it('Ctrl+\\ slides the sidebar out and in', async () => {
    await app.keys('ctrl+backslash');
    await app.waitFor(`return document.querySelector('.sidebar').getBoundingClientRect().width === 0`, 'the sidebar hidden');
    expect(await app.exec(`return localStorage.getItem('quillora-sidebar-open')`)).toBe('false');
    expect(await app.exec(`return !!document.querySelector('.sidebar-resizer')`)).toBe(false);
    await app.keys('ctrl+backslash');
    await app.waitFor(`return document.querySelector('.sidebar').getBoundingClientRect().width === 260`, 'the sidebar back');
  });

  // Automated web views keep their storage only as long as the process, so the width coming
  // back is checked by loading the page afresh in the same process.
  it('uses the last dragged width when the page loads again', async () => {
    await app.exec(`setTimeout(() => location.reload(), 0)`);
    await sleep(800);
    await app.waitFor(`return document.readyState === "complete" && !!document.querySelector('.sidebar')`, 'the page to load again');
    expect(await sidebarWidth()).toBe(260);
  });

  it('closes the folder from its header, keeping the recent list; Clear empties it', async () => {
    await app.waitFor(`return !!document.querySelector('.explorer-close')`, 'the tree after the reload');
    await app.click('.explorer-close');
    await app.waitFor(`return !document.querySelector('.explorer-tree')`, 'the tree to go');
    expect(await app.exec(`return document.querySelectorAll('.sidebar-recent').length`)).toBeGreaterThan(0);
    await app.click('.recent-toggle');
    expect(await app.exec(`return document.querySelectorAll('.sidebar-recent').length`)).toBe(0);
    // The harness waits for the pointer to move, so it is moved away before the second click.
    await run('xdotool', ['mousemove_relative', '0', '60'], { env: app.env });
    await app.click('.recent-toggle');
    await app.click('.recent-clear');
    await app.waitFor(`return !!document.querySelector('.sidebar-empty')`, 'the empty state');
    expect(await app.exec(`return localStorage.getItem('quillora-recent-files')`)).toBeNull();
  });
});

describe('explorer with a large folder', () => {
  let app: App;
  const bigHome = mkdtempSync(join(tmpdir(), 'quillora-home-'));
  const big = join(bigHome, 'Documents', 'big');

  beforeAll(async () => {
    // 40 folders of 25 documents: 1,041 rows, far more than the sidebar shows at once.
    for (let f = 0; f < 40; f++) {
      const dir = join(big, `folder-${String(f).padStart(2, '0')}`);
      mkdirSync(dir, { recursive: true });
      for (let i = 0; i < 25; i++) writeFileSync(join(dir, `note-${String(i).padStart(2, '0')}.md`), `# ${f}.${i}\n`);
    }
    app = await launchApp({ home: bigHome, dialogAnswers: [big] });
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
    await app.keys('ctrl+shift+o');
    await app.waitFor(`return document.querySelectorAll('.explorer-tree .tree-row').length > 0`, 'the tree');
  });
  afterAll(quitAll);

  const rowsInPage = () => app.exec<number>(`return document.querySelectorAll('.explorer-tree .tree-row').length`);
  const at2 = (rel: string) => join(big, rel);
  const lastRow = at2('folder-39/note-24.md');

  it('keeps only the rows near the visible part in the page, with the full scroll height', async () => {
    expect(await rowsInPage()).toBeLessThan(200);
    expect(await app.exec(`return !!document.querySelector('.tree-row[data-path="${lastRow}"]')`)).toBe(false);
    // Folder rows are 28 px and file rows 31 px; the list is as tall as all of them.
    expect(await app.exec(`return document.querySelector('.explorer-tree [role=tree]').getBoundingClientRect().height`)).toBe(41 * 28 + 1000 * 31);
  });

  it('draws the rows scrolled to, which open like any other', async () => {
    await app.exec(`const s = document.querySelector('.sidebar-scroll'); s.scrollTop = s.scrollHeight;`);
    await app.waitFor(`return !!document.querySelector('.tree-row[data-path="${lastRow}"]')`, 'the last row drawn');
    expect(await rowsInPage()).toBeLessThan(200);
    await app.click(`.tree-row[data-path="${lastRow}"]`);
    await app.waitFor(`return window.__quilloraWorkspace.state().activeTab === arguments[0]`, 'the last document open', 5000, lastRow);
    // The row sits where the full list would put it: the last one, at the bottom of the list.
    const gap = await app.exec<number>(`const list = document.querySelector('.explorer-tree [role=tree]').getBoundingClientRect();
      const row = document.querySelector('.tree-row[data-path="${lastRow}"]').getBoundingClientRect();
      return list.bottom - row.bottom;`);
    expect(gap).toBe(0);
    await shot(app, 'explorer-large-scrolled');
  });

  it('collapsing a folder takes its rows out of the scroll height', async () => {
    await app.exec(`document.querySelector('.sidebar-scroll').scrollTop = 0;`);
    await app.waitFor(`return !!document.querySelector('.tree-folder[data-path="${at2('folder-00')}"]')`, 'the first folder drawn');
    await app.click(`.tree-folder[data-path="${at2('folder-00')}"]`);
    expect(await app.exec(`return document.querySelector('.explorer-tree [role=tree]').getBoundingClientRect().height`)).toBe(41 * 28 + 975 * 31);
    expect(await app.exec(`return document.querySelector('.tree-folder[data-path="${at2('folder-01')}"] + .tree-row').dataset.path`)).toBe(
      at2('folder-01/note-00.md'),
    );
  });
});
