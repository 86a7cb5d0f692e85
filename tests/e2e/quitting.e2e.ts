// Quitting and closing with unsaved documents in the real window: the question comes from
// the native side, Save All writes through the normal save path (a converted document to a
// new Markdown file) and quits only when every save succeeded, Discard quits, Cancel keeps
// everything; the close-tab question is native too. The last tests show the real dialogs.
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { EDITOR_TEXT, launchApp, quitAll, webProcessesOf, type App } from './harness';

const HTML = '<html><body><h1>Converted page</h1><p>Body text.</p></body></html>';
const FILES = {
  'Documents/draft.md': '# Draft\n',
  'Documents/page.html': HTML,
  'Documents/box/locked.md': '# Locked\n',
};

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The app's own processes (not its page's) running with `home` as their home folder. */
function appProcessesOf(home: string): number[] {
  return readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'quillora' &&
          readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`);
      } catch {
        return false; // ended meanwhile, or not ours to read
      }
    })
    .map(Number);
}

/** Lets the window paint what the page just changed before a screenshot is taken. */
async function shot(app: App, name: string): Promise<void> {
  await app.execAsync(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));`);
  await app.screenshot(name);
}

async function start(dialogAnswers: string[], env?: Record<string, string>, args?: string[], home?: string): Promise<App> {
  const app = await launchApp({ files: FILES, dialogAnswers, env, args, home });
  // Quit requests the page receives, counted independently of what the workspace does.
  await app.exec(`window.__quitRequests = 0; window.__quillora.listen('quit-requested', () => window.__quitRequests++);`);
  return app;
}

const doc = (app: App, rel: string) => join(app.home, 'Documents', rel);
const onDisk = (app: App, rel: string) => readFileSync(doc(app, rel), 'utf8');

async function openByDialog(app: App, path: string): Promise<void> {
  await app.keys('ctrl+o');
  await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, `${path} active`, 10000, path);
}

/** Edit mode on, caret at the end of the active document's text. */
async function editAtEnd(app: App): Promise<void> {
  if (!(await app.exec<boolean>(`return window.__quilloraWorkspace.state().editing`))) await app.keys('ctrl+e');
  await app.waitFor(`return !!document.activeElement?.closest('.editor-field')`, 'the editor to take the focus');
  await app.keys('ctrl+End');
}

const tabState = (app: App, path: string) =>
  app.exec<{ content: string; dirty: boolean } | null>(
    `const t = window.__quilloraWorkspace.state().tabs.find((t) => t.path === arguments[0]);
     return t ? { content: t.content, dirty: t.dirty } : null;`,
    path,
  );

/** Waits until the page has received `n` quit requests, then a little for it to answer. */
async function quitRequested(app: App, n: number): Promise<void> {
  await app.waitFor(`return window.__quitRequests >= arguments[0]`, `quit request ${n}`, 5000, n);
  await sleep(800);
}

describe('quitting with unsaved documents', () => {
  afterEach(quitAll);

  it('Cancel keeps everything; Save All saves each document, the converted one as new Markdown, and quits', async () => {
    const app = await start([]);
    app.setDialogAnswers([doc(app, 'draft.md'), doc(app, 'page.html'), 'cancel', 'save', doc(app, 'page-kept')]);
    const htmlBefore = statSync(doc(app, 'page.html')).mtimeMs;
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
    await openByDialog(app, doc(app, 'draft.md'));
    await openByDialog(app, doc(app, 'page.html'));
    await editAtEnd(app);
    await app.type('Edited while converted.');
    await app.waitFor(`return (${EDITOR_TEXT}).endsWith('converted.')`, 'the typed text');
    await app.exec(`document.querySelector('.tab[data-path$="/draft.md"]').click()`);
    await app.waitFor(`return (${EDITOR_TEXT}).startsWith('# Draft')`, 'the draft in the editor');
    await editAtEnd(app);
    // Ctrl+Q right after the last key: the question must see every typed key.
    await app.typeThenPress('Typed just before quitting.', 'ctrl+q');
    await quitRequested(app, 1);
    expect(await app.running()).toBe(true);
    expect(await tabState(app, doc(app, 'draft.md'))).toEqual({ content: '# Draft\nTyped just before quitting.', dirty: true });
    expect(onDisk(app, 'draft.md')).toBe('# Draft\n');

    await app.keys('ctrl+q');
    expect(await app.waitForExit()).toBe(true);
    expect(onDisk(app, 'draft.md')).toBe('# Draft\nTyped just before quitting.');
    // The Save As answer had no suffix: ".md" was added, and the source was left alone.
    expect(onDisk(app, 'page-kept.md')).toMatch(/^# Converted page\n[\s\S]*Body text\.\n?Edited while converted\.$/);
    expect(readFileSync(doc(app, 'page.html'), 'utf8')).toBe(HTML);
    expect(statSync(doc(app, 'page.html')).mtimeMs).toBe(htmlBefore);
  });

  it('closing the window with Discard quits without writing; with nothing unsaved nothing is asked', async () => {
    const app = await start([]);
    app.setDialogAnswers([doc(app, 'draft.md'), 'discard']);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
    await openByDialog(app, doc(app, 'draft.md'));
    await editAtEnd(app);
    await app.type('Thrown away.');
    await app.waitFor(`return (${EDITOR_TEXT}).endsWith('away.')`, 'the typed text');
    await app.closeWindow();
    expect(await app.waitForExit()).toBe(true);
    expect(onDisk(app, 'draft.md')).toBe('# Draft\n');

    // No unsaved document: the window closes at once (a question would take the empty
    // answer, Cancel, and keep the app running).
    const clean = await start([]);
    clean.setDialogAnswers([doc(clean, 'draft.md')]);
    await clean.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
    await openByDialog(clean, doc(clean, 'draft.md'));
    await clean.keys('ctrl+q');
    expect(await clean.waitForExit()).toBe(true);
  });

  // Keys go to the page first, in order with what was typed before them, and a page stuck in
  // a long task hands nothing back: each way a person or the session ends the app must still
  // end it, and take the page's process along.
  it.each([
    ['the window manager\'s close button', (app: App) => app.closeWindow()],
    ['Ctrl+Q', (app: App) => app.keys('ctrl+q')],
    ['SIGTERM from the session', async (app: App) => {
      const [pid] = appProcessesOf(app.home);
      expect(pid).toBeDefined();
      process.kill(pid!, 'SIGTERM');
    }],
  ])('a page stuck in a long task does not hold the quit: %s ends the app and leaves no page process running', async (_how, end) => {
    const app = await start([]);
    await app.exec(`setTimeout(() => { const end = Date.now() + 120000; while (Date.now() < end); }, 100);`);
    await sleep(300);
    await end(app);
    expect(await app.waitForExit(15000)).toBe(true);
    for (let i = 0; i < 50 && webProcessesOf(app.home).length > 0; i++) await sleep(100);
    expect(webProcessesOf(app.home)).toEqual([]);
  });

  it('a save that fails keeps the app running with its draft, and says why', async () => {
    const app = await start([]);
    app.setDialogAnswers([doc(app, 'box/locked.md'), 'save']);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
    await openByDialog(app, doc(app, 'box/locked.md'));
    await editAtEnd(app);
    await app.type('keep me');
    await app.waitFor(`return (${EDITOR_TEXT}).endsWith('keep me')`, 'the typed text');
    // A file now stands where the document's folder was: the save cannot write.
    rmSync(doc(app, 'box'), { recursive: true });
    writeFileSync(doc(app, 'box'), 'not a folder');
    await app.keys('ctrl+q');
    const notice = await app.waitFor<string>(`return document.querySelector('.notice-error .notice-text')?.textContent`, 'the notice');
    expect(notice).toMatch(/^Quillora did not quit: locked\.md could not be saved \(.+\)$/);
    expect(await app.running()).toBe(true);
    expect(await tabState(app, doc(app, 'box/locked.md'))).toEqual({ content: '# Locked\nkeep me', dirty: true });
    await shot(app, 'quit-save-failed-notice');
  });

  it('closing a tab with unsaved edits asks natively: Cancel keeps it, Close Without Saving closes it', async () => {
    const app = await start([]);
    app.setDialogAnswers([doc(app, 'page.html'), doc(app, 'draft.md'), 'cancel', 'close']);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
    await openByDialog(app, doc(app, 'page.html'));
    await openByDialog(app, doc(app, 'draft.md'));
    await editAtEnd(app);
    await app.typeThenPress('x', 'ctrl+w');
    await sleep(800);
    expect(await tabState(app, doc(app, 'draft.md'))).toEqual({ content: '# Draft\nx', dirty: true });
    await app.keys('ctrl+w');
    await app.waitFor(`return !window.__quilloraWorkspace.state().tabs.some((t) => t.path.endsWith('/draft.md'))`, 'the tab to close');
    // The page never used the web view's own confirmation box.
    expect(await app.exec(`return window.__quilloraWorkspace.state().activeTab`)).toBe(doc(app, 'page.html'));
  });
});

describe('the real dialogs', () => {
  afterEach(quitAll);

  /** Waits until the app shows `n` windows (the main window and dialogs). */
  const windows = async (app: App, n: number) => {
    const end = Date.now() + 5000;
    while ((await app.windowCount()) !== n) {
      if (Date.now() > end) throw new Error(`expected ${n} windows, saw ${await app.windowCount()}`);
      await sleep(100);
    }
    await sleep(500); // let the dialog paint before it is photographed
  };

  it('shows the quit and close-tab questions in the desktop style; Escape cancels both', async () => {
    // No dialog seam: the dialogs are the real ones. The documents come from the command line.
    const home = mkdtempSync(join(tmpdir(), 'quillora-home-'));
    const args = ['draft.md', 'page.html'].map((name) => join(home, 'Documents', name));
    const app = await start([], { QUILLORA_DIALOG_ANSWERS: '' }, args, home);
    await app.waitFor(`return window.__quilloraWorkspace.state().tabs.length === 2`, 'both documents');
    await editAtEnd(app);
    await app.type('Converted, then edited.');
    await app.waitFor(`return (${EDITOR_TEXT}).endsWith('edited.')`, 'the typed text');
    await app.exec(`document.querySelector('.tab[data-path$="/draft.md"]').click()`);
    await editAtEnd(app);
    await app.typeThenPress('Unsaved line.', 'ctrl+q');
    await windows(app, 2);
    await app.screenshot('quit-dialog');
    await app.keys('Escape');
    await windows(app, 1);
    expect(await app.running()).toBe(true);
    expect(await tabState(app, doc(app, 'draft.md'))).toEqual({ content: '# Draft\nUnsaved line.', dirty: true });

    await app.keys('ctrl+w');
    await windows(app, 2);
    await app.screenshot('close-tab-dialog');
    await app.keys('Escape');
    await windows(app, 1);
    expect(await tabState(app, doc(app, 'draft.md'))).toEqual({ content: '# Draft\nUnsaved line.', dirty: true });
  });
});
