// The commands in the real window: every menu id through its real accelerator, the page's own
// window-wide keys (also from inside the editor), the shortcut help and the toolbar's tips.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { EDITOR_TEXT, launchApp, quitAll, type App } from './harness';

const FILES = { 'docs/a.md': '# Alpha\n\nSome text.\n', 'docs/b.md': '# Beta\n' };

const state = (app: App) =>
  app.exec<{
    tabs: string[];
    activeTab: string | null;
    rootPath: string | null;
    editing: boolean;
    reviewMode: boolean;
    focusMode: boolean;
    sidebarOpen: boolean;
    theme: string;
    globalSearchOpen: boolean;
    shortcutHelpOpen: boolean;
  }>(`const s = window.__quilloraWorkspace.state();
      return { tabs: s.tabs.map((t) => t.path), activeTab: s.activeTab, rootPath: s.rootPath, editing: s.editing,
        reviewMode: s.reviewMode, focusMode: s.focusMode, sidebarOpen: s.sidebarOpen, theme: s.theme,
        globalSearchOpen: s.globalSearchOpen, shortcutHelpOpen: s.shortcutHelpOpen };`);

async function onDisk(path: string, text: string): Promise<void> {
  for (const end = Date.now() + 5000; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
    if (existsSync(path) && readFileSync(path, 'utf8') === text) return;
  }
  expect(existsSync(path) ? readFileSync(path, 'utf8') : 'no file', path).toBe(text);
}

const menuLog = (app: App) => app.exec<string[]>('return window.__menuLog.splice(0)');

describe('commands', () => {
  let app: App;
  let docs: string;
  beforeAll(async () => {
    app = await launchApp({ files: FILES });
    docs = join(app.home, 'docs');
    await app.exec(`window.__menuLog = []; window.__quillora.listen('menu-event', (e) => window.__menuLog.push(e.payload));`);
  });
  afterAll(quitAll);

  it('runs every menu id from its accelerator, each once', async () => {
    app.setDialogAnswers([join(docs, 'a.md'), docs, join(docs, 'copy.md')]);

    await app.keys('ctrl+o');
    await app.waitFor('return window.__quilloraWorkspace.state().activeTab === arguments[0]', 'open_file', 10000, join(docs, 'a.md'));
    await app.keys('ctrl+shift+o');
    await app.waitFor('return window.__quilloraWorkspace.state().rootPath === arguments[0]', 'open_folder', 10000, docs);

    // New: an untitled document in the open folder, in edit mode with the keyboard in it.
    await app.keys('ctrl+n');
    const untitled = await app.waitFor<string>(
      `const s = window.__quilloraWorkspace.state(); return s.tabs.length === 2 && s.editing && !!document.activeElement?.closest('.editor-field') && s.activeTab;`,
      'new_file',
    );
    expect(existsSync(untitled)).toBe(true);
    // In the editor Ctrl+S is the editor's own; from the read view it is the menu's.
    await app.typeThenPress('hello', 'ctrl+e');
    await app.waitFor('return !window.__quilloraWorkspace.state().editing', 'read mode');
    await app.keys('ctrl+s');
    await onDisk(untitled, 'hello');

    await app.keys('ctrl+shift+s');
    await app.waitFor('return window.__quilloraWorkspace.state().activeTab === arguments[0]', 'save_file_as', 10000, join(docs, 'copy.md'));
    await onDisk(join(docs, 'copy.md'), 'hello');

    await app.keys('ctrl+w');
    await app.waitFor('return window.__quilloraWorkspace.state().tabs.length === 1', 'close_tab');
    expect(await menuLog(app)).toEqual(['open_file', 'open_folder', 'new_file', 'toggle_edit', 'save_file', 'save_file_as', 'close_tab']);

    // Switches: each key flips its flag once, and back.
    const before = await state(app);
    const SWITCHES: [string, string, keyof typeof before, string | null][] = [
      ['ctrl+e', 'toggle_edit', 'editing', 'toggle_edit'],
      ['ctrl+backslash', 'toggle_sidebar', 'sidebarOpen', 'toggle_sidebar'],
      ['ctrl+shift+d', 'toggle_review', 'reviewMode', 'toggle_review'],
      // Taken by the page itself: the menu's shortcut never runs them a second time.
      ['F8', 'toggle_focus', 'focusMode', null],
      ['ctrl+shift+f', 'find_in_folder', 'globalSearchOpen', null],
      ['ctrl+slash', 'show_shortcuts', 'shortcutHelpOpen', null],
    ];
    for (const [combo, id, flag, event] of SWITCHES) {
      for (const value of [!before[flag], before[flag]]) {
        await app.keys(combo);
        await app.waitFor(`return window.__quilloraWorkspace.state()[arguments[0]] === arguments[1]`, `${id} → ${value}`, 5000, flag, value);
        expect(await menuLog(app), id).toEqual(event ? [event] : []);
      }
    }

    await app.keys('ctrl+shift+t');
    await app.waitFor('return window.__quilloraWorkspace.state().theme !== arguments[0]', 'toggle_theme', 5000, before.theme);
    expect(await app.exec('return document.documentElement.dataset.theme')).toBe((await state(app)).theme);
    expect(await menuLog(app)).toEqual(['toggle_theme']);

    // Export PDF meets a cancelled save dialog: the page receives it and nothing changes.
    const quiet = await state(app);
    await app.keys('ctrl+p');
    await app.waitFor('return window.__menuLog.length > 0', 'export_pdf', 5000);
    expect(await menuLog(app)).toEqual(['export_pdf']);
    expect(await state(app)).toEqual(quiet);
    // Find, in the read view of a document, is the page's own: the search bar opens with the
    // keyboard in it, and the menu's shortcut does not run it a second time.
    await app.keys('ctrl+f');
    await app.waitFor(`return document.activeElement && document.activeElement.classList.contains('search-field')`, 'the search bar', 5000);
    expect(await menuLog(app)).toEqual([]);
    await app.keys('Escape');
    await app.waitFor(`return !document.querySelector('.search-bar')`, 'the search bar closed', 5000);
  });

  it('takes F8 and Ctrl+/ inside the editor without typing into it, and Escape gives the focus back', async () => {
    const s = await state(app);
    if (!s.editing) await app.keys('ctrl+e');
    await app.waitFor(`return !!document.activeElement?.closest('.editor-field')`, 'the editor focused');
    const text = await app.exec<string>(`return ${EDITOR_TEXT}`);

    await app.keys('F8');
    await app.waitFor('return window.__quilloraWorkspace.state().focusMode === arguments[0]', 'focus mode from the editor', 5000, !s.focusMode);
    await app.keys('ctrl+slash');
    await app.waitFor(`return !!document.querySelector('.help-dialog')`, 'help from the editor', 5000);
    expect(await app.exec(`return document.querySelector('.help-dialog').contains(document.activeElement)`)).toBe(true);
    await app.screenshot('shortcut-help');

    await app.keys('Escape');
    await app.waitFor(`return !document.querySelector('.help-dialog') && !!document.activeElement?.closest('.editor-field')`, 'help closed, focus back');
    expect(await app.exec(`return ${EDITOR_TEXT}`)).toBe(text);
    expect((await state(app)).editing).toBe(true);
    await app.keys('ctrl+e');
    await app.waitFor('return !window.__quilloraWorkspace.state().editing', 'read mode');
  });

  it('rings the toolbar button the keyboard reaches, and names it by its tip', async () => {
    await app.exec('document.activeElement && document.activeElement.blur()');
    await app.keys('Tab');
    const focused = await app.waitFor<{ name: string | null; outline: string }>(
      `const el = document.activeElement;
       return el && el.closest('.toolbar') && { name: el.getAttribute('aria-label'), outline: getComputedStyle(el).outlineStyle + ' ' + getComputedStyle(el).outlineWidth };`,
      'a toolbar button focused',
      3000,
    );
    expect(focused.name).toMatch(/\S/);
    expect(focused.outline).toBe('solid 2px');
    await app.screenshot('toolbar-focus');
  });

  it('shows a button tip after the pointer rests on it, centred under it, and hides it when the pointer leaves', async () => {
    await app.hover('[data-button=focus]');
    // Not at once: only after the pointer has rested.
    expect(await app.exec(`return document.querySelectorAll('.toolbar-tip').length`)).toBe(0);
    const tip = await app.waitFor<{ text: string; width: number; offset: number; below: boolean }>(
      `const tip = document.querySelector('.toolbar-tip');
       if (!tip) return null;
       const t = tip.getBoundingClientRect(), b = document.querySelector('[data-button=focus]').getBoundingClientRect();
       return { text: tip.textContent, width: t.width, offset: Math.abs((t.left + t.right) / 2 - (b.left + b.right) / 2), below: t.top >= b.bottom };`,
      'the tip',
      3000,
    );
    expect(tip.text).toMatch(/^(Focus Mode|专注模式) F8$/);
    expect(tip.width).toBeLessThanOrEqual(140);
    expect(tip.offset).toBeLessThan(1);
    expect(tip.below).toBe(true);
    await app.screenshot('toolbar-tip');

    await app.hover('.toolbar-title-text');
    await app.waitFor(`return document.querySelectorAll('.toolbar-tip').length === 0`, 'the tip gone', 2000);
  });
});

/** One call to the running app on its session bus (GtkApplication exports its actions and menus). */
async function bus(app: App, path: string, method: string, ...args: string[]): Promise<string> {
  const { stdout } = await promisify(execFile)(
    'gdbus',
    ['call', '--session', '--dest', 'app.quillora', '--object-path', path, '--method', method, ...args],
    { env: app.env },
  );
  return stdout;
}

/**
 * The menu bar as the desktop shell sees it, read from the exported menu model: each top-level
 * title with its items in order, "—" where a separator falls.
 */
function menuBar(exported: string): Record<string, string[]> {
  const menus = new Map<string, string[]>();
  for (const m of exported.matchAll(/\((?:uint32 )?(\d+), (?:uint32 )?(\d+), \[([^[\]]*)\]\)/g)) {
    menus.set(`${m[1]},${m[2]}`, m[3]!.split(/\}, \{/));
  }
  const link = (item: string, kind: string) => {
    const at = new RegExp(`'${kind}': <\\(uint32 (\\d+), uint32 (\\d+)\\)>`).exec(item);
    return at ? `${at[1]},${at[2]}` : null;
  };
  const label = (item: string) => /'label': <'([^']*)'>/.exec(item)?.[1] ?? '?';
  const flatten = (menu: string): string[] =>
    (menus.get(menu) ?? []).flatMap((item, i) => {
      const section = link(item, ':section');
      return section ? [...(i > 0 ? ['—'] : []), ...flatten(section)] : [label(item)];
    });
  return Object.fromEntries((menus.get('0,0') ?? []).map((item) => [label(item), flatten(link(item, ':submenu') ?? '')]));
}

describe('native menu', () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp({ dialogAnswers: [] });
    await app.exec(`window.__menuLog = []; window.__quillora.listen('menu-event', (e) => window.__menuLog.push(e.payload));`);
  });
  afterAll(quitAll);

  it('is laid out as on the Linux desktop, with no macOS-only items', async () => {
    const groups = JSON.stringify([...Array(32).keys()]);
    expect(menuBar(await bus(app, '/app/quillora/menus/menubar', 'org.gtk.Menus.Start', groups))).toEqual({
      File: ['New', 'Open…', 'Open Folder…', '—', 'Save', 'Save As…', 'Export PDF…', '—', 'Close Tab', 'Quit'],
      Edit: ['Undo', 'Redo', '—', 'Cut', 'Copy', 'Paste', '—', 'Select All', '—', 'Find', 'Find in Folder'],
      View: ['Sidebar', 'Edit Mode', 'Review Changes', 'Focus Mode', 'Next Theme', '—', 'Full Screen'],
      Help: ['Keyboard Shortcuts', 'About Quillora'],
    });
    // Full screen, quit and About stay with the toolkit; nothing is left for Hide, Minimize or Zoom.
    expect(await bus(app, '/app/quillora', 'org.gtk.Actions.List')).toBe("(['edit', 'fullscreen', 'menu', 'about', 'quit'],)\n");
  });

  it('sends each custom item, chosen as with the mouse, to the page exactly once', async () => {
    const ids = [...readFileSync(join(process.cwd(), 'src/lib/platform/gtk/menu.h'), 'utf8').matchAll(/\{"(\w+)", "[^"]*", /g)].map((m) => m[1]!);
    expect(ids).toHaveLength(15);
    for (const id of ids) {
      await bus(app, '/app/quillora', 'org.gtk.Actions.Activate', 'menu', `[<'${id}'>]`, '{}');
      await app.waitFor('return window.__menuLog.length > 0', id, 5000);
      await new Promise((r) => setTimeout(r, 200));
      expect(await menuLog(app), id).toEqual([id]);
    }
    // What the page does with them holds for a mouse choice as for the keys.
    expect(await app.exec('return window.__quilloraWorkspace.state().shortcutHelpOpen')).toBe(true);
  });
});
