// Ways of opening documents and folders, and closing tabs.
//
// Each operation re-reads the state after every asynchronous step: a dialog or a file read
// can take a while, and the user may have opened or closed tabs in the meantime.
import { askQuestion, createNewFile, exists, openDialog, saveDialog, writeTextFile, type Question } from '../../bridge/services';
import { displayName, entryOf, isSupported, makeTab, readFileContent } from './documents';
import { showNotice } from '../notices/notices';
import { prepareHighlighter } from '../../render/highlighter';
import { fileNamesIn, firstMarkdown, scanDir } from '../explorer/scanDir';
import type { WorkspaceStore } from '../state/store';
import type { RecentEntry, Tab } from '../state/types';

const SUPPORTED_FILTER = { name: 'Supported Files', extensions: ['md', 'markdown', 'docx', 'xlsx', 'html', 'htm'] };

export const CONFIRM_CLOSE_CONFLICT =
  'This tab has unsaved local edits and external changes. Close it and lose the local draft?';
export const CONFIRM_CLOSE_DIRTY = 'This tab has unsaved changes. Close it without saving?';

/** The notice for a file of a kind the window does not show. */
export function notADocument(path: string): string {
  return `${path.slice(path.lastIndexOf('/') + 1)} is not a document Quillora can show`;
}

export function addRecent(store: WorkspaceStore, entry: RecentEntry): void {
  store.dispatch({ type: 'recent/add', entry });
}

/** Where a newly opened tab goes, and whether it becomes the active one. */
export interface TabPlacement {
  /** Right after the active tab instead of at the end. */
  afterActive?: boolean;
  /** The active tab stays active (the new or existing tab opens in the background). */
  background?: boolean;
}

/** Loads a path and shows it; an open tab with the path is activated and keeps its text. */
async function loadAndShow(store: WorkspaceStore, path: string, placement: TabPlacement = {}): Promise<void> {
  const text = await readFileContent(path);
  store.dispatch({ type: 'tab/open', tab: makeTab(path, text), ...placement });
}

/**
 * The open dialog, then the chosen document in a tab. `failure` is the console prefix of the
 * entry point ("Open file failed:" from the menu, "Open failed:" from the buttons).
 */
export async function openWithDialog(store: WorkspaceStore, failure = 'Open failed:'): Promise<void> {
  // Code colouring gets ready while the reader picks a file.
  prepareHighlighter();
  try {
    const path = await openDialog({ multiple: false, directory: false, filters: [SUPPORTED_FILTER] });
    if (!path) return;
    if (!isSupported(path)) {
      showNotice(notADocument(path), 'error');
      return;
    }
    await loadAndShow(store, path);
    addRecent(store, entryOf(path));
  } catch (err) {
    console.error(failure, err);
  }
}

/**
 * Opens an entry of the tree, a recent list, a search result or a followed link. Resolves
 * false when it could not be read; `onFailure` then receives the error.
 */
export async function openEntry(
  store: WorkspaceStore,
  entry: RecentEntry,
  options: TabPlacement & { onFailure?: (err: unknown) => void } = {},
): Promise<boolean> {
  const { onFailure, ...placement } = options;
  if (store.tab(entry.path)) {
    if (!placement.background) store.dispatch({ type: 'tab/activate', path: entry.path });
    addRecent(store, entry);
    return true;
  }
  try {
    await loadAndShow(store, entry.path, placement);
    addRecent(store, entry);
    return true;
  } catch (err) {
    console.error('Failed to read file:', entry.path, err);
    onFailure?.(err);
    return false;
  }
}

/** Opens a handed-over or dropped path; other than supported documents are ignored. Rejects on failure. */
export async function openPath(store: WorkspaceStore, path: string): Promise<void> {
  if (!isSupported(path)) return;
  await loadAndShow(store, path);
  addRecent(store, entryOf(path));
}

/** How long a folder walk may take before the folder is shown, still empty, while it goes on. */
export const SHOW_ROOT_AFTER_MS = 150;

/**
 * Makes `path` the explorer root and walks it; false when it could not be listed. A folder
 * that lists quickly appears with its tree in one step, sparing the page a render while the
 * walk runs; a slow one shows its name first.
 */
async function setRoot(store: WorkspaceStore, path: string): Promise<boolean> {
  let shown = false;
  const early = setTimeout(() => {
    shown = true;
    store.dispatch({ type: 'folder/open', rootPath: path, tree: null });
  }, SHOW_ROOT_AFTER_MS);
  const { root, rootListed } = await scanDir(path);
  clearTimeout(early);
  // Once shown, the tree is dropped if another root took its place meanwhile.
  store.dispatch(shown ? { type: 'folder/tree', rootPath: path, tree: root } : { type: 'folder/open', rootPath: path, tree: root });
  return rootListed;
}

export async function openFolder(store: WorkspaceStore): Promise<void> {
  // A folder opens with its first document shown.
  prepareHighlighter();
  try {
    const folder = await openDialog({ directory: true, multiple: false });
    if (!folder) return;
    await setRoot(store, folder);
    const active = store.getState().activeTab;
    if (active !== null && active.startsWith(folder + '/')) return;
    const state = store.getState();
    if (state.rootPath !== folder) return;
    const first = firstMarkdown(state.fileTree);
    if (first) await loadAndShow(store, first.path);
  } catch (err) {
    console.error('Open folder failed:', err);
  }
}

/**
 * Creates the next free untitled-n.md at the top of the open folder, or the file chosen in the
 * save dialog without a folder, and opens it for editing. In a folder the file is created
 * exclusively: a name that exists on disk but has not reached the tree yet is passed over
 * instead of being truncated.
 */
export async function newFile(store: WorkspaceStore): Promise<void> {
  try {
    const { rootPath, fileTree } = store.getState();
    let path: string;
    if (rootPath !== null) {
      const taken = fileNamesIn(fileTree);
      path = await createUntitled(rootPath, taken);
    } else {
      const chosen = await saveDialog({ defaultPath: 'untitled.md', filters: [{ name: 'Markdown', extensions: ['md'] }] });
      if (!chosen) return;
      path = chosen;
      await writeTextFile(path, '');
    }
    store.dispatch({ type: 'tab/open', tab: store.tab(path) ?? makeTab(path, '') });
    store.dispatch({ type: 'mode/set', mode: 'editing', on: true });
    addRecent(store, entryOf(path));
  } catch (err) {
    console.error('New file failed:', err);
  }
}

export function untitledName(n: number): string {
  return n === 1 ? 'untitled.md' : `untitled-${n}.md`;
}

async function createUntitled(folder: string, taken: Set<string>): Promise<string> {
  for (let n = 1; ; n++) {
    const name = untitledName(n);
    if (taken.has(name)) continue;
    const path = `${folder}/${name}`;
    try {
      await createNewFile(path);
      return path;
    } catch (err) {
      // Only "already there" moves on to the next name; any other failure is the answer.
      if (!(await exists(path).catch(() => false))) throw err;
    }
  }
}

/** Dropped paths, in order: documents open in tabs, a folder that can be listed becomes the root. */
export async function openDropped(store: WorkspaceStore, paths: string[]): Promise<void> {
  for (const path of paths) {
    if (isSupported(path)) {
      await openPath(store, path).catch((err: unknown) => console.error(err));
      continue;
    }
    const { root, rootListed } = await scanDir(path);
    if (rootListed) store.dispatch({ type: 'folder/open', rootPath: path, tree: root });
  }
}

/** The question before closing a tab with unsaved edits. */
export function closeQuestion(tab: Tab): Question | null {
  const text = tab.conflict ? CONFIRM_CLOSE_CONFLICT : tab.dirty ? CONFIRM_CLOSE_DIRTY : null;
  if (text === null) return null;
  return {
    heading: `Close “${displayName(tab.path)}”?`,
    body: text,
    buttons: [
      { id: 'cancel', label: '_Cancel' },
      { id: 'close', label: 'Close _Without Saving', style: 'destructive' },
    ],
    cancel: 'cancel',
    default: 'cancel',
  };
}

/** Closes a tab, asking first in a native dialog when it holds unsaved edits; false when the user kept it. */
export async function closeTab(store: WorkspaceStore, path: string): Promise<boolean> {
  const tab = store.tab(path);
  const question = tab ? closeQuestion(tab) : null;
  if (question !== null) {
    let answer: string;
    try {
      answer = await askQuestion(question);
    } catch (err) {
      console.error('Close tab failed:', err);
      return false;
    }
    if (answer !== 'close') return false;
  }
  store.dispatch({ type: 'tab/close', path });
  return true;
}

export function closeFolder(store: WorkspaceStore): void {
  store.dispatch({ type: 'folder/close' });
}

export function clearRecent(store: WorkspaceStore): void {
  store.dispatch({ type: 'recent/clear' });
}
