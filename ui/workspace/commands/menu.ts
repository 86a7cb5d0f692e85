// Reactions to the native menu's item ids. Commands are data: each id maps to a function of
// the store, so further commands (save, export) are added by passing them in.
import { closeTab, newFile, openFolder, openWithDialog } from '../documents/opening';
import type { WorkspaceStore } from '../state/store';
import type { MenuId } from '../state/types';
import { save, saveAsWithNotice } from '../editor/saving';
import { exportActive } from '../export/exporting';

export type MenuCommand = (store: WorkspaceStore) => void | Promise<void>;
export type MenuCommands = Partial<Record<MenuId, MenuCommand>>;

export const MENU_IDS: readonly MenuId[] = [
  'new_file',
  'open_file',
  'open_folder',
  'save_file',
  'save_file_as',
  'export_pdf',
  'close_tab',
  'toggle_edit',
  'toggle_sidebar',
  'toggle_theme',
  'toggle_review',
];

export const defaultMenuCommands: MenuCommands = {
  new_file: newFile,
  open_file: (store) => openWithDialog(store, 'Open file failed:'),
  open_folder: openFolder,
  save_file: save,
  save_file_as: saveAsWithNotice,
  export_pdf: (store) => exportActive(store),
  close_tab: (store) => {
    const active = store.getState().activeTab;
    if (active !== null) void closeTab(store, active);
  },
  toggle_edit: (store) => store.dispatch({ type: 'mode/toggle', mode: 'editing' }),
  toggle_review: (store) => store.dispatch({ type: 'mode/toggle', mode: 'reviewMode' }),
  toggle_sidebar: (store) => store.dispatch({ type: 'sidebar/toggle' }),
  toggle_theme: (store) => store.dispatch({ type: 'theme/next' }),
};

/** Runs the command of a menu id with the state current at that moment; unknown ids are ignored. */
export function runMenuCommand(store: WorkspaceStore, commands: MenuCommands, id: unknown): void {
  if (typeof id !== 'string' || !(MENU_IDS as readonly string[]).includes(id)) return;
  void commands[id as MenuId]?.(store);
}
