// Bringing the previous session back: the stored folder is walked, then the stored tabs are
// loaded one after another. Files that can no longer be read are left out silently.
import { makeTab, readFileContent } from './documents';
import type { StoredSession } from './persistence';
import { scanDir } from './scanDir';
import type { WorkspaceStore } from './store';
import type { Tab } from './types';

export async function restoreSession(store: WorkspaceStore, session: StoredSession): Promise<void> {
  const { rootPath } = store.getState();
  if (rootPath !== null) {
    const { root } = await scanDir(rootPath);
    store.dispatch({ type: 'folder/tree', rootPath, tree: root });
  }
  const tabs: Tab[] = [];
  for (const path of session.tabPaths) {
    if (tabs.some((t) => t.path === path)) continue;
    try {
      tabs.push(makeTab(path, await readFileContent(path)));
    } catch {
      // Gone, moved out of reach or no longer convertible: not restored.
    }
  }
  store.dispatch({ type: 'restore/done', tabs, activePath: session.activePath });
}
