// Every command of the workspace as data: its id, the label the UI shows for it, its keys,
// when it applies and what it does. The native menu's events, the window-wide keys, the
// toolbar, the welcome screen, the sidebar and the shortcut help all read this one table, so
// a key or a label is written once. Renaming an id breaks the build wherever it is used.
import { closeTab, newFile, openFolder, openWithDialog } from '../documents/opening';
import { save, saveAsWithNotice } from '../editor/saving';
import { copyPath, reveal } from '../explorer/fileActions';
import { exportActive } from '../export/exporting';
import type { WorkspaceState, WorkspaceStore } from '../state/store';
import type { MenuId } from '../state/types';
import type { StringKey } from '../strings';

/** Commands that only the page offers (no native menu item). */
export type PageCommandId = 'copy_path' | 'reveal' | 'next_tab' | 'previous_tab';
export type CommandId = MenuId | PageCommandId;

/**
 * A key combination. `key` is the KeyboardEvent key of the unshifted key: a lower-case letter,
 * a punctuation character ("\\", "/") or a named key ("F8").
 */
export interface Keys {
  ctrl?: boolean;
  shift?: boolean;
  key: string;
}

export type Run = (store: WorkspaceStore) => void | Promise<void>;

export interface Command {
  id: CommandId;
  /** The UI label (help rows, accessible names); commands shown nowhere in the page have none. */
  label?: StringKey;
  keys?: Keys;
  /** True when the native menu carries the command: its id is then a `menu-event` payload. */
  menu: boolean;
  /** Whether the command applies in this state; it does nothing otherwise. Always when absent. */
  when?: (state: WorkspaceState) => boolean;
  run: Run;
}

const toggle = (mode: 'editing' | 'reviewMode' | 'focusMode'): Run => (store) => store.dispatch({ type: 'mode/toggle', mode });
const toggleOverlay = (overlay: 'globalSearchOpen' | 'shortcutHelpOpen'): Run => (store) =>
  store.dispatch({ type: 'overlay/set', overlay, open: !store.getState()[overlay] });
const hasActiveTab = (state: WorkspaceState) => state.activeTab !== null;
/** Wired by the part of the window that owns the feature (see `startWorkspace`'s commands). */
const notWiredHere: Run = () => undefined;

const ctrl = (key: string, shift = false): Keys => ({ ctrl: true, shift, key });

/** Shows the tab `step` places after the active one, round from the last to the first. */
const cycleTab = (step: number): Run => (store) => {
  const { tabs, activeTab } = store.getState();
  const at = tabs.findIndex((t) => t.path === activeTab);
  if (at < 0 || tabs.length < 2) return;
  store.dispatch({ type: 'tab/activate', path: tabs[(at + step + tabs.length) % tabs.length]!.path });
};
const severalTabs = (state: WorkspaceState) => state.tabs.length > 1 && state.activeTab !== null;

// A record over every id: a missing or renamed command does not compile.
const TABLE: { readonly [K in CommandId]: Omit<Command, 'id'> } = {
  new_file: { label: 'shortcut.newFile', keys: ctrl('n'), menu: true, run: newFile },
  open_file: {
    label: 'shortcut.openFile',
    keys: ctrl('o'),
    menu: true,
    run: (store) => openWithDialog(store, 'Open file failed:'),
  },
  open_folder: { label: 'shortcut.openFolder', keys: ctrl('o', true), menu: true, run: openFolder },
  save_file: { label: 'shortcut.save', keys: ctrl('s'), menu: true, run: save },
  save_file_as: { keys: ctrl('s', true), menu: true, run: saveAsWithNotice },
  export_pdf: { label: 'shortcut.exportPdf', keys: ctrl('p'), menu: true, run: (store) => exportActive(store) },
  close_tab: {
    label: 'shortcut.closeTab',
    keys: ctrl('w'),
    menu: true,
    when: hasActiveTab,
    run: (store) => {
      const active = store.getState().activeTab;
      if (active !== null) void closeTab(store, active);
    },
  },
  next_tab: { label: 'shortcut.nextTab', keys: ctrl('PageDown'), menu: false, when: severalTabs, run: cycleTab(1) },
  previous_tab: { label: 'shortcut.previousTab', keys: ctrl('PageUp'), menu: false, when: severalTabs, run: cycleTab(-1) },
  find: { label: 'shortcut.search', keys: ctrl('f'), menu: true, run: notWiredHere },
  find_in_folder: {
    label: 'shortcut.globalSearch',
    keys: ctrl('f', true),
    menu: true,
    run: toggleOverlay('globalSearchOpen'),
  },
  copy_path: {
    label: 'shortcut.copyPath',
    keys: ctrl('c', true),
    menu: false,
    when: hasActiveTab,
    run: (store) => {
      const active = store.getState().activeTab;
      if (active !== null) void copyPath(active);
    },
  },
  reveal: {
    label: 'reveal.finder',
    menu: false,
    when: hasActiveTab,
    run: (store) => {
      const active = store.getState().activeTab;
      if (active !== null) void reveal(active);
    },
  },
  toggle_edit: { label: 'shortcut.editMode', keys: ctrl('e'), menu: true, run: toggle('editing') },
  toggle_sidebar: {
    label: 'shortcut.toggleSidebar',
    keys: ctrl('\\'),
    menu: true,
    run: (store) => store.dispatch({ type: 'sidebar/toggle' }),
  },
  // The flag switches whatever the document; the toolbar shows the button only while it applies.
  toggle_review: { label: 'review.enter', keys: ctrl('d', true), menu: true, run: toggle('reviewMode') },
  toggle_focus: { label: 'focus', keys: { key: 'F8' }, menu: true, run: toggle('focusMode') },
  toggle_theme: {
    label: 'shortcut.toggleTheme',
    keys: ctrl('t', true),
    menu: true,
    run: (store) => store.dispatch({ type: 'theme/next' }),
  },
  show_shortcuts: { label: 'shortcut.help', keys: ctrl('/'), menu: true, run: toggleOverlay('shortcutHelpOpen') },
};

const LIST: readonly Command[] = (Object.keys(TABLE) as CommandId[]).map((id) => ({ id, ...TABLE[id] }));

export const COMMANDS: ReadonlyMap<CommandId, Command> = new Map(LIST.map((c) => [c.id, c]));

export function command(id: CommandId): Command {
  return COMMANDS.get(id)!;
}

/** The ids the native menu sends, in table order. */
export const MENU_IDS: readonly MenuId[] = LIST.filter((c) => c.menu).map((c) => c.id as MenuId);

/**
 * Keys the page handles itself, window-wide and also inside text fields, checked in this
 * order. They are in the menu too (except copying the path and moving between tabs); the page
 * takes them first, so a menu shortcut never runs them twice.
 */
export const WINDOW_KEYS: readonly CommandId[] = ['find_in_folder', 'show_shortcuts', 'copy_path', 'toggle_focus', 'next_tab', 'previous_tab'];

/** The shortcut help's rows, top to bottom. Review and focus keys are in the toolbar's tips. */
export const HELP_ROWS: readonly CommandId[] = [
  'open_file',
  'open_folder',
  'new_file',
  'export_pdf',
  'copy_path',
  'close_tab',
  'next_tab',
  'previous_tab',
  'toggle_edit',
  'save_file',
  'find',
  'find_in_folder',
  'toggle_sidebar',
  'toggle_theme',
  'show_shortcuts',
];

/** Replacements for commands whose feature lives elsewhere (PDF export, in-document search). */
export type CommandOverrides = Partial<Record<CommandId, Run>>;

/** Runs a command with the state current now; a command that does not apply does nothing. */
export function runCommand(store: WorkspaceStore, id: CommandId, overrides: CommandOverrides = {}): void {
  const cmd = command(id);
  if (cmd.when && !cmd.when(store.getState())) return;
  void (overrides[id] ?? cmd.run)(store);
}
