// Replacing the page by a fresh one when a very large document leaves the view (the renderer
// decides when: see `renewal` in render/release.ts). What the reader would otherwise lose goes
// to the new page: the open tabs and the active one, the reading modes and the folders
// collapsed in the explorer; unsaved text goes through the drafts journal, written before the
// page is replaced and taken back by the new page into its tabs. Everything else the page keeps
// is stored already (theme, typography, folder, sidebar, recent files).
//
// The page is not replaced when the document leaves for the editor (keys typed into it while
// the page is replaced would be lost) or while an export is under way; nor when the drafts
// cannot be written or the shell does not answer: the document is then let go in the page.
import { renewPage, takeHandOver } from '../../bridge/services';
import { journalDraftsNow } from '../editor/drafts';
import { renewal } from '../../render/release';
import type { StoredSession } from '../state/persistence';
import type { Mode, WorkspaceState, WorkspaceStore } from '../state/store';

/** What one page hands over to the page that replaces it. */
export interface HandOver {
  tabPaths: string[];
  activePath: string | null;
  modes: Mode[];
  collapsedDirs: string[];
}

/** The shell takes at most a megabyte; a hand-over larger than that is not made. */
export const HAND_OVER_LIMIT = 1024 * 1024;

// Edit mode is never handed over: the page is not replaced when the editor comes next.
const MODES: readonly Mode[] = ['focusMode', 'reviewMode'];

/** The hand-over of `state`, or null when the page cannot be replaced in it. */
export function handOverOf(state: WorkspaceState): string | null {
  if (!state.restored || state.editing || state.pendingExportPath !== null) return null;
  const handOver: HandOver = {
    tabPaths: state.tabs.map((t) => t.path),
    activePath: state.activeTab,
    modes: MODES.filter((m) => state[m]),
    collapsedDirs: [...state.collapsedDirs],
  };
  const text = JSON.stringify(handOver);
  return text.length > HAND_OVER_LIMIT ? null : text;
}

/** The hand-over in `text`, or null when it is not one (nothing else is trusted from it). */
export function parseHandOver(text: unknown): HandOver | null {
  if (typeof text !== 'string') return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  const strings = (x: unknown): x is string[] => Array.isArray(x) && x.every((s) => typeof s === 'string');
  if (!strings(v.tabPaths) || !strings(v.collapsedDirs) || !Array.isArray(v.modes)) return null;
  if (v.activePath !== null && typeof v.activePath !== 'string') return null;
  return {
    tabPaths: v.tabPaths,
    activePath: v.activePath as string | null,
    modes: MODES.filter((m) => (v.modes as unknown[]).includes(m)),
    collapsedDirs: v.collapsedDirs,
  };
}

/**
 * Lets the renderer replace the page while the workspace runs; the returned function stops
 * that. `journal` writes the unsaved text of every tab before the page is replaced.
 */
export function startRenewal(
  store: WorkspaceStore,
  renew: (handOver: string) => Promise<unknown> = renewPage,
  journal: () => Promise<void> = journalDraftsNow,
): () => void {
  // Views that stopped for the replacement under way, to be told to go on should it fail.
  let waiting: (() => void)[] | null = null;
  let failed = false;
  const instead = (resume: () => void) => {
    if (waiting) {
      waiting.push(resume);
      return true;
    }
    if (failed) return false;
    const state = store.getState();
    const handOver = handOverOf(state);
    if (handOver === null) return false;
    const stopped = (waiting = [resume]);
    const drafts = state.tabs.some((t) => t.dirty) ? journal() : Promise.resolve();
    drafts
      .then(() => renew(handOver))
      .catch((err: unknown) => {
        // The page stays: the documents are let go in it, and it is not asked again.
        console.error('Replacing the page failed:', err);
        failed = true;
        waiting = null;
        for (const go of stopped) go();
      });
    return true;
  };
  renewal.instead = instead;
  return () => {
    if (renewal.instead === instead) renewal.instead = null;
  };
}

/**
 * On a page that replaced another (loaded with `renewed=1`), takes what that page handed over
 * and applies its modes and collapsed folders at once, before any document is shown; returns
 * the session to restore, or null when there was nothing to take.
 */
export async function takeRenewal(store: WorkspaceStore, take: () => Promise<unknown> = takeHandOver): Promise<StoredSession | null> {
  let handOver: HandOver | null;
  try {
    handOver = parseHandOver(await take());
  } catch {
    handOver = null;
  }
  if (!handOver) return null;
  for (const mode of handOver.modes) store.dispatch({ type: 'mode/set', mode, on: true });
  for (const path of handOver.collapsedDirs) {
    if (!store.getState().collapsedDirs.has(path)) store.dispatch({ type: 'folder/toggleCollapsed', path });
  }
  return { tabPaths: handOver.tabPaths, activePath: handOver.activePath };
}
