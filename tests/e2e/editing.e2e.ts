// Editing in the real window: edit mode with the native accelerators, saving with the echo
// of our own write absorbed, changes made by another program to clean and dirty tabs with
// both conflict answers, a refused save, and a converted document that cannot be saved.
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { EDITOR_TEXT, launchApp, quitAll, type App } from './harness';

const home = mkdtempSync(join(tmpdir(), 'quillora-home-'));
const doc = (rel: string) => join(home, 'Documents', rel);
const onDisk = (rel: string) => readFileSync(doc(rel), 'utf8');

const FILES = {
  'Documents/draft.md': '# Draft\n\nFirst line.\n',
  'Documents/other.md': '# Other\n\nUntouched.\n',
  'Documents/box/locked.md': '# Locked\n',
  'Documents/page.html': '<html><body><h1>Converted page</h1><p>Body text.</p></body></html>',
};

interface TabView {
  content: string;
  savedContent: string;
  dirty: boolean;
  conflict: boolean;
}

/** Lets the window paint what the page just changed before a screenshot is taken. */
async function shot(app: App, name: string): Promise<void> {
  await app.execAsync(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));`);
  await app.screenshot(name);
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe('editing and saving', () => {
  let app: App;
  const tab = (path: string) =>
    app.exec<TabView | null>(
      `const t = window.__quilloraWorkspace.state().tabs.find((t) => t.path === arguments[0]);
       return t ? { content: t.content, savedContent: t.savedContent, dirty: t.dirty, conflict: t.conflict } : null;`,
      path,
    );
  const banner = () =>
    app.exec<{ title: string; text: string; buttons: string[] } | null>(`
      const b = document.querySelector('.preview-pane .status-banner');
      return b && {
        title: b.querySelector('.status-banner-title').textContent,
        text: b.querySelector('.status-banner-text').textContent,
        buttons: [...b.querySelectorAll('button')].map((x) => x.textContent),
      };`);
  // The n-th dialog of the process takes the n-th answer given at launch.
  const openByDialog = async (path: string) => {
    await app.keys('ctrl+o');
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, `${path} active`, 10000, path);
  };
  const setEditing = async (on: boolean) => {
    if ((await app.exec<boolean>(`return window.__quilloraWorkspace.state().editing`)) !== on) await app.keys('ctrl+e');
    await app.waitFor(`return !!document.querySelector('.editor-field') === arguments[0]`, `edit mode ${on}`, 5000, on);
  };
  /** Moves the caret to the end of the editor's text. */
  const caretToEnd = async () => {
    await app.exec(`document.querySelector('.editor-field .cm-content').focus()`);
    await app.keys('ctrl+End');
  };

  beforeAll(async () => {
    app = await launchApp({ home, files: FILES, dialogAnswers: ['draft.md', 'other.md', 'box/locked.md', 'page.html'].map(doc) });
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
    // Count the Ctrl+S presses the page itself sees, to learn whether the accelerator also reaches it.
    await app.exec(`window.__saveKeys = 0;
      window.addEventListener('keydown', (e) => { if (e.ctrlKey && e.key.toLowerCase() === 's') window.__saveKeys++; }, true);`);
  });
  afterAll(quitAll);

  it('Ctrl+E opens the editor with the focus in it; typing marks the tab dirty', async () => {
    await openByDialog(doc('draft.md'));
    await app.keys('ctrl+e');
    await app.waitFor(`return !!document.activeElement?.closest('.editor-field')`, 'the editor to take the focus');
    await caretToEnd();
    await app.type('Typed here.');
    await app.waitFor(`return (${EDITOR_TEXT}).endsWith('Typed here.')`, 'the typed text');
    await app.waitFor(`return !!document.querySelector('.toolbar .state-dot-dirty')`, 'the dirty dot');
    expect(await tab(doc('draft.md'))).toMatchObject({ content: '# Draft\n\nFirst line.\nTyped here.', dirty: true });
    expect(await banner()).toEqual({
      title: 'Unsaved changes',
      text: 'Save with Ctrl+S to write this draft back to disk.',
      buttons: ['Save now'],
    });
    await shot(app, 'editing-dirty-editor');
    // In read mode the same draft is announced with the read-mode line.
    await setEditing(false);
    expect((await banner())?.text).toBe('Your draft is only in memory until you save it.');
    await shot(app, 'editing-dirty-read-mode');
    await setEditing(true);
  });

  it('Ctrl+S writes the file once, and its own change notification raises no conflict', async () => {
    const before = await app.exec<number>(`return window.__saveKeys`);
    await app.keys('ctrl+s');
    await app.waitFor(`return !document.querySelector('.toolbar .state-dot')`, 'the dirty dot to go');
    expect(onDisk('draft.md')).toBe('# Draft\n\nFirst line.\nTyped here.');
    expect(await banner()).toBeNull();
    // Past the watch's delay: the echo has come back and changed nothing.
    await sleep(3000);
    expect(await tab(doc('draft.md'))).toMatchObject({ dirty: false, conflict: false });
    expect(await app.exec(`return window.__quilloraWorkspace.state().selfWrittenPaths.size`)).toBe(0);
    console.log(`Ctrl+S key presses seen by the page: ${(await app.exec<number>(`return window.__saveKeys`)) - before}`);
  });

  it('text typed right after Ctrl+S survives the echo of the save', async () => {
    await caretToEnd();
    await app.type(' A');
    // Keys reach the page asynchronously; the accelerator is handled at once by the window.
    await app.waitFor(`return (${EDITOR_TEXT}).endsWith(' A')`, 'the typed text');
    await app.keys('ctrl+s');
    await app.type(' B');
    await sleep(3200);
    const t = await tab(doc('draft.md'));
    expect(t).toMatchObject({ content: '# Draft\n\nFirst line.\nTyped here. A B', dirty: true, conflict: false });
    expect(onDisk('draft.md')).toBe('# Draft\n\nFirst line.\nTyped here. A');
    expect(await app.exec(`return (${EDITOR_TEXT})`)).toBe(t!.content);
    // Saved again, and typing back to the saved text clears the mark by itself.
    await app.keys('ctrl+s');
    await app.waitFor(`return !document.querySelector('.toolbar .state-dot')`, 'clean again');
    await app.type('!');
    await app.waitFor(`return !!document.querySelector('.toolbar .state-dot-dirty')`, 'dirty');
    await app.keys('BackSpace');
    await app.waitFor(`return !document.querySelector('.toolbar .state-dot') && !document.querySelector('.status-banner')`, 'undone back to clean');
  });

  it('a clean tab silently follows a change made by another program', async () => {
    await setEditing(false);
    await openByDialog(doc('other.md'));
    const started = Date.now();
    writeFileSync(doc('other.md'), '# Other, changed outside\n');
    await app.waitFor(`return document.querySelector('.markdown-body h1')?.textContent === 'Other, changed outside'`, 'the new version', 6000);
    const elapsed = Date.now() - started;
    expect(elapsed).toBeLessThan(3500);
    expect(await banner()).toBeNull();
    expect(await tab(doc('other.md'))).toMatchObject({ dirty: false, conflict: false, savedContent: '# Other, changed outside\n' });
  });

  it('a dirty tab raises a conflict; keeping the draft and saving writes the local text', async () => {
    await setEditing(true);
    await caretToEnd();
    await app.type('Mine.');
    writeFileSync(doc('other.md'), '# Theirs\n');
    await app.waitFor(`return document.querySelector('.status-banner-title')?.textContent === 'External changes detected'`, 'the conflict banner', 6000);
    expect(await banner()).toEqual({
      title: 'External changes detected',
      text: 'This file changed on disk while you still have unsaved edits open.',
      buttons: ['Keep local draft', 'Reload from disk'],
    });
    expect(await app.exec(`return (${EDITOR_TEXT})`)).toBe('# Other, changed outside\nMine.');
    expect(await app.exec(`return !!document.querySelector('.toolbar .state-dot-conflict')`)).toBe(true);
    await shot(app, 'editing-conflict');

    await app.click('.status-banner .banner-button:not(.is-filled)');
    expect(await tab(doc('other.md'))).toMatchObject({ conflict: false, dirty: true, savedContent: '# Other, changed outside\n' });
    expect((await banner())?.title).toBe('Unsaved changes');
    await app.keys('ctrl+s');
    await app.waitFor(`return !document.querySelector('.status-banner')`, 'the banner to go');
    expect(onDisk('other.md')).toBe('# Other, changed outside\nMine.');
  });

  it('reload from disk discards the local edits', async () => {
    await sleep(2600); // let the previous save's echo come back first
    await caretToEnd();
    await app.type('Lost.');
    writeFileSync(doc('other.md'), '# Reloaded\n');
    await app.waitFor(`return document.querySelector('.status-banner-title')?.textContent === 'External changes detected'`, 'the conflict banner', 6000);
    await app.click('.status-banner .banner-button.is-filled');
    await app.waitFor(`return (${EDITOR_TEXT}) === '# Reloaded\\n'`, 'the disk text');
    expect(await tab(doc('other.md'))).toMatchObject({ dirty: false, conflict: false });
    expect(await banner()).toBeNull();
  });

  it('a save that cannot write keeps the draft, with no dialog', async () => {
    await openByDialog(doc('box/locked.md'));
    await caretToEnd();
    await app.type('edit');
    await app.waitFor(`return (${EDITOR_TEXT}).endsWith('edit')`, 'the typed text');
    // The tests run with every permission, so the folder itself is taken away: a file now
    // stands where the document's folder was.
    rmSync(doc('box'), { recursive: true });
    writeFileSync(doc('box'), 'not a folder');
    await app.keys('ctrl+s');
    await sleep(800);
    expect(await tab(doc('box/locked.md'))).toMatchObject({ dirty: true, savedContent: '# Locked\n', content: '# Locked\nedit' });
    expect(await app.exec(`return window.__quilloraWorkspace.state().selfWrittenPaths.has(arguments[0])`, doc('box/locked.md'))).toBe(false);
    // An open dialog would block the page's scripts; the page still answers and shows the draft.
    expect((await banner())?.title).toBe('Unsaved changes');
  });

  it('a converted document never offers to save and Ctrl+S leaves its file alone', async () => {
    await setEditing(false);
    const before = statSync(doc('page.html')).mtimeMs;
    await openByDialog(doc('page.html'));
    await app.waitFor(`return document.querySelector('.markdown-body h1')?.textContent === 'Converted page'`, 'the converted page');
    expect(await banner()).toEqual({
      title: 'Converted preview',
      text: 'This file was converted into Markdown for reading. Edit mode is best used with native `.md` files.',
      buttons: [],
    });
    await shot(app, 'editing-converted');
    await setEditing(true);
    await caretToEnd();
    await app.type('more');
    await app.waitFor(`return document.querySelector('.status-banner-title')?.textContent === 'Unsaved changes'`, 'the dirty banner');
    expect((await banner())?.buttons).toEqual([]);
    await app.keys('ctrl+s');
    await sleep(800);
    expect(statSync(doc('page.html')).mtimeMs).toBe(before);
    expect(readFileSync(doc('page.html'), 'utf8')).toBe(FILES['Documents/page.html']);
    expect(await tab(doc('page.html'))).toMatchObject({ dirty: true });
  });

  it('a save whose echo is lost to re-created watches does not hide the next outside change', async () => {
    await app.exec(`document.querySelector('.tab[data-path$="/draft.md"]').click()`);
    await app.waitFor(`return (${EDITOR_TEXT}).startsWith('# Draft')`, 'the draft in the editor');
    await caretToEnd();
    await app.type(' C');
    await app.waitFor(`return (${EDITOR_TEXT}).endsWith(' C')`, 'the typed text');
    await app.keys('ctrl+s');
    // Closing another tab right away sets every watch up anew before the echo could arrive.
    await app.exec(`document.querySelector('.tab[data-path$="/other.md"] .tab-close').click()`);
    await app.waitFor(`return !document.querySelector('.toolbar .state-dot')`, 'the save');
    await sleep(4500);
    writeFileSync(doc('draft.md'), '# Draft, rewritten outside\n');
    await app.waitFor(`return (${EDITOR_TEXT}) === '# Draft, rewritten outside\\n'`, 'the outside change', 6000);
    expect(await tab(doc('draft.md'))).toMatchObject({ dirty: false, conflict: false });
  });
});
