// Reactions to the native menu's item ids: each id is a command of the table, run with the
// state current when the event arrives.
import { MENU_IDS, runCommand, type CommandOverrides } from './registry';
import type { WorkspaceStore } from '../state/store';
import type { MenuId } from '../state/types';

/** Commands handed in by the parts of the window that own their feature (PDF export, search). */
export type MenuCommands = CommandOverrides;

/** Runs the command of a menu id with the state current at that moment; unknown ids are ignored. */
export function runMenuCommand(store: WorkspaceStore, commands: MenuCommands, id: unknown): void {
  if (typeof id !== 'string' || !(MENU_IDS as readonly string[]).includes(id)) return;
  runCommand(store, id as MenuId, commands);
}
