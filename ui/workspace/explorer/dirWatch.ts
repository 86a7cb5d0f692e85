// Keeps the explorer tree current: the root is watched recursively, and files or folders
// appearing, vanishing or being renamed start a short timer whose expiry walks the root again.
// Refreshes can overlap; only the newest applies its result.
//
// The watch starts once the folder's first walk has given the tree, so that setting up
// monitors for a large folder does not hold up showing it; one walk right after the watch is
// in place picks up whatever changed in between.
import { exists, watch } from '../../bridge/services';
import type { Unlisten } from '../../bridge/ipc';
import { hasKind } from '../editor/fileWatches';
import { scanDir } from './scanDir';
import type { WorkspaceStore } from '../state/store';
import type { DirNode, TreeNode } from '../state/types';

export const DIR_WATCH_DELAY_MS = 2000;
export const REFRESH_DELAY_MS = 400;
const STRUCTURE_KINDS = ['create', 'remove', 'rename'] as const;

export function filePaths(node: TreeNode | null, into = new Set<string>()): Set<string> {
  if (!node) return into;
  if (node.type === 'file') into.add(node.path);
  else for (const child of node.children) filePaths(child, into);
  return into;
}

/** Whether two trees hold the same folders and files in the same order. */
export function sameTree(a: TreeNode | null, b: TreeNode | null): boolean {
  if (a === b) return true;
  if (!a || !b || a.type !== b.type || a.path !== b.path || a.name !== b.name) return false;
  if (a.type === 'file' || b.type === 'file') return true;
  return a.children.length === b.children.length && a.children.every((child, i) => sameTree(child, b.children[i]!));
}

/**
 * Closes the tabs under the root whose files have gone. A tab that is not in the new tree is
 * closed only when it holds no unsaved edits or conflict and its file no longer exists: a
 * draft is never thrown away this way (saving it writes the file anew), and a document the
 * tree leaves out (hidden folder, opened through the dialog) stays open.
 */
export async function closeVanishedTabs(
  store: WorkspaceStore,
  root: string,
  tree: DirNode,
  stale: () => boolean = () => false,
): Promise<void> {
  const inTree = filePaths(tree);
  const prefix = root.endsWith('/') ? root : root + '/';
  const candidates = store
    .getState()
    .tabs.filter((t) => t.path.startsWith(prefix) && !inTree.has(t.path) && !t.dirty && !t.conflict)
    .map((t) => t.path);
  if (candidates.length === 0) return;
  const gone: string[] = [];
  for (const path of candidates) {
    // An existence check that fails says nothing about the file: keep the tab.
    const present = await exists(path).catch(() => true);
    if (!present) gone.push(path);
  }
  if (stale()) return;
  // Edits made while the checks ran still protect a tab.
  const closing = gone.filter((path) => {
    const tab = store.tab(path);
    return tab !== undefined && !tab.dirty && !tab.conflict;
  });
  if (closing.length > 0) store.dispatch({ type: 'tab/closeMany', paths: closing });
}

/** Watches one root until the returned function is called. */
function watchRoot(store: WorkspaceStore, root: string): () => void {
  let ended = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let sequence = 0;
  let unwatch: Unlisten | undefined;

  const refresh = async () => {
    const mine = ++sequence;
    const { root: tree } = await scanDir(root);
    if (ended || mine !== sequence) return;
    if (!sameTree(tree, store.getState().fileTree)) store.dispatch({ type: 'folder/tree', rootPath: root, tree });
    await closeVanishedTabs(store, root, tree, () => ended || mine !== sequence);
  };

  watch(
    root,
    (events) => {
      if (!hasKind(events, STRUCTURE_KINDS)) return;
      clearTimeout(timer);
      timer = setTimeout(() => void refresh(), REFRESH_DELAY_MS);
    },
    { recursive: true, delayMs: DIR_WATCH_DELAY_MS },
  ).then(
    (stop) => {
      if (ended) return stop();
      unwatch = stop;
      void refresh();
    },
    (err: unknown) => {
      if (!ended) console.error('Directory watch failed:', err);
    },
  );

  return () => {
    ended = true;
    clearTimeout(timer);
    unwatch?.();
  };
}

/** Runs the watch of whatever folder is the explorer root, replacing it when the root changes. */
export function startDirWatch(store: WorkspaceStore): () => void {
  let root: string | null = null;
  let stop: (() => void) | null = null;
  const follow = (next: string | null) => {
    if (next === root) return;
    stop?.();
    stop = null;
    root = next;
    if (next !== null) stop = watchRoot(store, next);
  };
  // A root whose first walk is still running is not watched yet.
  const watchable = (state: { rootPath: string | null; fileTree: DirNode | null }) =>
    state.fileTree !== null && state.fileTree.path === state.rootPath ? state.rootPath : root === state.rootPath ? root : null;
  follow(watchable(store.getState()));
  const unsubscribe = store.subscribe((next) => follow(watchable(next)));
  return () => {
    unsubscribe();
    follow(null);
  };
}
