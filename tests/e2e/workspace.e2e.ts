// The workspace in the real window: welcome screen, opening through the dialogs, a second
// launch, closing tabs with the menu's accelerator, and the session coming back after a restart.
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, type App } from './harness';

const run = promisify(execFile);
const fixture = (name: string) => readFileSync(join(process.cwd(), 'tests', 'fixtures', 'workspace', name), 'utf8');

const home = mkdtempSync(join(tmpdir(), 'quillora-home-'));
const doc = (rel: string) => join(home, 'Documents', rel);

const FILES = {
  'Documents/notes/welcome.md': fixture('welcome.md'),
  'Documents/notes/读书笔记.md': fixture('读书笔记.md'),
  'Documents/proj/z-last.md': '# Z\n',
  'Documents/proj/a/first.md': '# First of the folder\n',
  'Documents/proj/.hidden/skip.md': '# hidden\n',
  'Documents/third.md': '# Third\n',
};

interface View {
  tabs: string[];
  active: string | null;
  title: string;
  heading: string | null;
  welcome: boolean;
}

const VIEW = `
  return {
    tabs: [...document.querySelectorAll('.tab .tab-name')].map((e) => e.textContent),
    active: document.querySelector('.preview-pane')?.getAttribute('data-path') ?? null,
    title: document.title,
    heading: document.querySelector('.markdown-body h1')?.textContent ?? null,
    welcome: !!document.querySelector('.welcome'),
  };`;

/** The real window's title once it reads `expected` (the page sets it asynchronously), else the last one read. */
async function nativeTitle(app: App, expected: string): Promise<string> {
  let title = '';
  for (let i = 0; i < 30 && title !== expected; i++) {
    if (i > 0) await new Promise((r) => setTimeout(r, 100));
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--class', 'quillora', 'getwindowname'], { env: app.env });
    title = stdout.trim().split('\n').pop() ?? '';
  }
  return title;
}

async function reload(app: App): Promise<void> {
  await app.exec(`setTimeout(() => location.reload(), 0)`);
  await new Promise((r) => setTimeout(r, 800));
  await app.waitFor('return document.readyState === "complete" && !!document.querySelector(".workspace")', 'the page to load again');
}

/** Lets the window paint what the page just changed before a screenshot is taken. */
async function shot(app: App, name: string): Promise<void> {
  await app.execAsync(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 600)));`);
  await app.screenshot(name);
}

describe('workspace', () => {
  let app: App;
  const view = () => app.exec<View>(VIEW);
  const waitActive = (path: string) =>
    app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, `${path} active`, 10000, path);

  beforeAll(async () => {
    app = await launchApp({ home, files: FILES, dialogAnswers: [doc('notes/welcome.md'), doc('proj')] });
  });
  afterAll(quitAll);

  it('starts on the welcome screen in Chinese', async () => {
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
    const labels = await app.exec<string[]>(`return [...document.querySelectorAll('.big-button > span')].map((e) => e.textContent)`);
    expect(labels).toEqual(['新建笔记', '打开文件', '打开文件夹']);
    expect(await app.exec(`return document.querySelector('.welcome-subtitle').textContent`)).toBe('轻量 Markdown 阅读器');
    expect((await view()).title).toBe('Quillora');
    await shot(app, 'workspace-welcome');
  });

  it('opens a document chosen in the open dialog, named in both titles', async () => {
    await app.keys('ctrl+o');
    await waitActive(doc('notes/welcome.md'));
    expect(await view()).toMatchObject({ tabs: [], heading: 'Welcome', title: 'welcome', welcome: false });
    expect(await nativeTitle(app, 'welcome')).toBe('welcome');
    await shot(app, 'workspace-one-tab');
  });

  it('opens a folder with its first Markdown document, subfolders first', async () => {
    await app.keys('ctrl+shift+o');
    await waitActive(doc('proj/a/first.md'));
    expect((await view()).tabs).toEqual(['welcome', 'first']);
  });

  it('adds a tab for a file passed to a second launch', async () => {
    await app.secondLaunch([doc('third.md')], home);
    await waitActive(doc('third.md'));
    expect((await view()).tabs).toEqual(['welcome', 'first', 'third']);
    await shot(app, 'workspace-three-tabs');
  });

  it('renders a Chinese document with footnotes, a callout, tasks, a table and code', async () => {
    await app.secondLaunch([doc('notes/读书笔记.md')], home);
    await waitActive(doc('notes/读书笔记.md'));
    await app.waitFor(`return !!document.querySelector('.markdown-body pre code.hljs')`, 'coloured code');
    const shape = await app.exec(`
      const body = document.querySelector('.markdown-body');
      return {
        title: document.title,
        h1: body.querySelector('h1').textContent,
        footnoteRef: body.querySelector('sup.footnote-ref a')?.getAttribute('href'),
        footnote: body.querySelector('.footnotes li')?.textContent.includes('脚注的内容'),
        callout: body.querySelector('.callout.callout-tip .callout-title')?.textContent,
        tasks: [...body.querySelectorAll('input[type=checkbox]')].map((c) => c.checked),
        rows: [...body.querySelectorAll('table tbody tr')].map((r) => r.cells[0].textContent),
        code: body.querySelector('pre code').textContent.includes('你好'),
      };`);
    expect(shape).toEqual({
      title: '读书笔记',
      h1: '读书笔记',
      footnoteRef: '#fn1',
      footnote: true,
      callout: 'Tip',
      tasks: [true, false],
      rows: ['三体', '活着'],
      code: true,
    });
    await shot(app, 'workspace-chinese-document');
  });

  it('closes the active tab with Ctrl+W, activating its right neighbour', async () => {
    await app.exec(`document.querySelector('.tab[data-path$="/first.md"]').click()`);
    await waitActive(doc('proj/a/first.md'));
    await app.keys('ctrl+w');
    await waitActive(doc('third.md'));
    expect((await view()).tabs).toEqual(['welcome', 'third', '读书笔记']);
  });

  // Automated web views get an ephemeral storage that lives as long as the process, so the
  // session coming back is checked by loading the page afresh in the same process.
  it('brings the same tabs and active tab back when the page loads again', async () => {
    // The second launches above still wait in the native queue, which a fresh page drains;
    // empty it so that only the stored session decides what comes back.
    await app.execAsync(`const done = arguments[arguments.length - 1];
      window.__quillora.invoke('take_pending_opened_files').then(done, done);`);
    await reload(app);
    await waitActive(doc('third.md'));
    expect(await view()).toMatchObject({ tabs: ['welcome', 'third', '读书笔记'], title: 'third' });
    expect(await app.exec(`return document.documentElement.getAttribute('data-theme')`)).toBe('paper');
  });

  it('shows English labels when the stored language is English', async () => {
    await app.exec(`
      localStorage.setItem('quillora-lang', 'en');
      localStorage.setItem('quillora-tabs', '[]');
      localStorage.removeItem('quillora-active-tab');`);
    await reload(app);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
    expect(await app.exec(`return document.querySelector('.big-button.is-primary > span').textContent`)).toBe('New Note');
    const recent = await app.exec<string[]>(`return [...document.querySelectorAll('.welcome-recent .recent-name')].map((e) => e.textContent)`);
    expect(recent).toEqual(['读书笔记', 'third', 'welcome']);
    await shot(app, 'workspace-welcome-recent-en');
  });
});
