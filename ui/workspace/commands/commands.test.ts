// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const actions = vi.hoisted(() => ({ copyPath: vi.fn(async () => true), reveal: vi.fn(async () => undefined) }));
vi.mock('../explorer/fileActions', () => actions);

import { makeTab } from '../documents/documents';
import { initialState } from '../state/persistence';
import { WorkspaceStore, type WorkspaceState } from '../state/store';
import { formatKeys, gtkAccel, installWindowKeys, keyCaps, type Platform } from './keys';
import { runMenuCommand } from './menu';
import { COMMANDS, MENU_IDS, type Keys } from './registry';

const MENU_HEADER = readFileSync(join(process.cwd(), 'src/lib/platform/gtk/menu.h'), 'utf8');

/** The native menu's custom items as the header lists them: id → accelerator. */
function nativeItems(header: string): Map<string, string | null> {
  const items = new Map<string, string | null>();
  for (const m of header.matchAll(/\{"(\w+)",\s*"[^"]*",\s*(?:"([^"]*)"|nullptr)\}/g)) items.set(m[1]!, m[2] ?? null);
  return items;
}

/** Each id whose item differs between the native menu and the command table, with both sides. */
function menuDifferences(header: string): string[] {
  const native = nativeItems(header);
  const page = new Map(MENU_IDS.map((id) => [id as string, COMMANDS.get(id)!.keys ? gtkAccel(COMMANDS.get(id)!.keys!) : null]));
  const ids = new Set([...native.keys(), ...page.keys()]);
  return [...ids].filter((id) => native.get(id) !== page.get(id)).map((id) => `${id}: ${native.get(id)} / ${page.get(id)}`);
}

describe('command table and native menu', () => {
  it('carry the same menu ids with the same accelerators', () => {
    expect(nativeItems(MENU_HEADER).size).toBe(15);
    expect(menuDifferences(MENU_HEADER)).toEqual([]);
  });

  it.each([
    ['an id renamed natively', MENU_HEADER.replace('"toggle_focus"', '"toggle_zen"'), ['toggle_zen: F8 / undefined', 'toggle_focus: undefined / F8']],
    ['an accelerator changed natively', MENU_HEADER.replace('<Control><Shift>d"', '<Control><Shift>r"'), ['toggle_review: <Control><Shift>r / <Control><Shift>d']],
    ['an item dropped natively', MENU_HEADER.replace(/\{"find_in_folder"[^}]*\},/, ''), ['find_in_folder: undefined / <Control><Shift>f']],
  ])('report %s', (_, header, differences) => {
    expect(menuDifferences(header).sort()).toEqual(differences.sort());
  });
});

describe('key names', () => {
  it.each<[Keys, Platform, string, string[]]>([
    [{ ctrl: true, shift: true, key: 'd' }, 'linux', 'Ctrl+Shift+D', ['Ctrl', 'Shift', 'D']],
    [{ ctrl: true, key: '\\' }, 'linux', 'Ctrl+\\', ['Ctrl', '\\']],
    [{ ctrl: true, key: '/' }, 'linux', 'Ctrl+/', ['Ctrl', '/']],
    [{ key: 'F8' }, 'linux', 'F8', ['F8']],
    [{ ctrl: true, shift: true, key: 'o' }, 'mac', '⌘⇧O', ['⌘', '⇧', 'O']],
  ])('%o on %s reads %s', (keys, platform, hint, caps) => {
    expect(formatKeys(keys, platform)).toBe(hint);
    expect(keyCaps(keys, platform)).toEqual(caps);
  });
});

describe('window-wide keys', () => {
  let store: WorkspaceStore;
  let stop: () => void;
  let editor: HTMLTextAreaElement;

  beforeEach(() => {
    store = new WorkspaceStore(initialState().state);
    stop = installWindowKeys(store);
    editor = document.createElement('textarea');
    document.body.append(editor);
    actions.copyPath.mockClear();
  });
  afterEach(() => {
    stop();
    editor.remove();
  });

  const press = (target: EventTarget, init: KeyboardEventInit) => {
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(e);
    return e.defaultPrevented;
  };
  const flags = (s: WorkspaceState) => ({ search: s.globalSearchOpen, help: s.shortcutHelpOpen, focus: s.focusMode });
  const OFF = { search: false, help: false, focus: false };

  // [keys, with an active tab, taken (default suppressed), flags after, path copied]
  const CASES: [string, KeyboardEventInit, boolean, boolean, Partial<typeof OFF>, boolean][] = [
    ['Ctrl+Shift+F', { key: 'F', ctrlKey: true, shiftKey: true }, false, true, { search: true }, false],
    ['Ctrl+/', { key: '/', ctrlKey: true }, false, true, { help: true }, false],
    ['Ctrl+/ typed with Shift', { key: '/', ctrlKey: true, shiftKey: true }, false, true, { help: true }, false],
    ['Ctrl+Shift+C', { key: 'C', ctrlKey: true, shiftKey: true }, true, true, {}, true],
    ['Ctrl+Shift+c (lower case)', { key: 'c', ctrlKey: true, shiftKey: true }, true, true, {}, true],
    ['Ctrl+Shift+C without a tab', { key: 'C', ctrlKey: true, shiftKey: true }, false, false, {}, false],
    ['F8', { key: 'F8' }, false, true, { focus: true }, false],
    ['Ctrl+F (in-document search, not window-wide)', { key: 'f', ctrlKey: true }, false, false, {}, false],
    ['Ctrl+C (copy)', { key: 'c', ctrlKey: true }, true, false, {}, false],
    ['/ typed', { key: '/' }, false, false, {}, false],
    ['Ctrl+Alt+/', { key: '/', ctrlKey: true, altKey: true }, false, false, {}, false],
    ['Shift+F8', { key: 'F8', shiftKey: true }, false, false, {}, false],
  ];

  for (const where of ['the page', 'the editor'] as const) {
    it.each(CASES)(`${where}: %s`, (_, init, withTab, taken, after, copied) => {
      if (withTab) store.dispatch({ type: 'tab/open', tab: makeTab('/d/A.md', 'a') });
      const target = where === 'the editor' ? editor : document.body;
      if (where === 'the editor') editor.focus();
      expect(press(target, init)).toBe(taken);
      expect(flags(store.getState())).toEqual({ ...OFF, ...after });
      expect(actions.copyPath.mock.calls).toEqual(copied ? [['/d/A.md']] : []);
    });
  }

  it('moves between tabs with Ctrl+Page Down and Ctrl+Page Up, round the ends, also from the editor', () => {
    for (const name of ['A', 'B', 'C']) store.dispatch({ type: 'tab/open', tab: makeTab(`/d/${name}.md`, name) });
    const seen: (string | null)[] = [];
    for (const [target, key] of [
      [document.body, 'PageDown'],
      [editor, 'PageDown'],
      [document.body, 'PageUp'],
      [document.body, 'PageUp'],
    ] as const) {
      expect(press(target, { key, ctrlKey: true })).toBe(true);
      seen.push(store.getState().activeTab);
    }
    expect(seen).toEqual(['/d/A.md', '/d/B.md', '/d/A.md', '/d/C.md']);
    // Without the Ctrl key, or with one tab only, the keys are left to the page (scrolling).
    expect(press(document.body, { key: 'PageDown' })).toBe(false);
    store.dispatch({ type: 'tab/closeMany', paths: ['/d/A.md', '/d/B.md'] });
    expect(press(document.body, { key: 'PageDown', ctrlKey: true })).toBe(false);
  });

  it('toggles: a second press closes what the first opened', () => {
    press(document.body, { key: '/', ctrlKey: true });
    press(editor, { key: '/', ctrlKey: true });
    press(document.body, { key: 'F', ctrlKey: true, shiftKey: true });
    press(editor, { key: 'F', ctrlKey: true, shiftKey: true });
    expect(flags(store.getState())).toEqual(OFF);
  });
});

describe('menu events', () => {
  const store = () => new WorkspaceStore(initialState().state);

  it.each<[string, (s: WorkspaceState) => unknown, unknown]>([
    ['toggle_edit', (s) => s.editing, true],
    ['toggle_review', (s) => s.reviewMode, true],
    ['toggle_focus', (s) => s.focusMode, true],
    ['toggle_sidebar', (s) => s.sidebarOpen, !initialState().state.sidebarOpen],
    ['find_in_folder', (s) => s.globalSearchOpen, true],
    ['show_shortcuts', (s) => s.shortcutHelpOpen, true],
    ['toggle_theme', (s) => s.theme !== initialState().state.theme, true],
  ])('%s changes the state', (id, read, value) => {
    const s = store();
    runMenuCommand(s, {}, id);
    expect(read(s.getState())).toBe(value);
  });

  it('ignores unknown ids and runs handed-in commands for the features that own them', () => {
    const s = store();
    const before = s.getState();
    const exportPdf = vi.fn();
    for (const id of ['nope', 42, null, 'copy_path', 'toString']) runMenuCommand(s, { copy_path: exportPdf }, id);
    expect(s.getState()).toBe(before);
    runMenuCommand(s, { export_pdf: exportPdf }, 'export_pdf');
    expect(exportPdf).toHaveBeenCalledWith(s);
  });
});
