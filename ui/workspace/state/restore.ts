// Bringing the previous session back: the stored folder is walked, then the stored tabs are
// loaded one after another. Files that can no longer be read are left out silently.
import { makeTab, readFileContent } from '../documents/documents';
import type { StoredSession } from './persistence';
import { scanDir } from '../explorer/scanDir';
import type { WorkspaceStore } from './store';
import type { Tab } from './types';

/**
 * `drafts` (path → unsaved text kept from an earlier page) go straight into the tabs they
 * belong to, so a restored tab never shows its file's text before its draft.
 */
export async function restoreSession(
  store: WorkspaceStore,
  session: StoredSession,
  drafts: ReadonlyMap<string, string> = new Map(),
): Promise<void> {
  const { rootPath } = store.getState();
  if (rootPath !== null) {
    const { root } = await scanDir(rootPath);
    store.dispatch({ type: 'folder/tree', rootPath, tree: root });
  }
  const tabs: Tab[] = [];
  for (const path of session.tabPaths) {
    if (tabs.some((t) => t.path === path)) continue;
    try {
      const tab = makeTab(path, await readFileContent(path));
      const draft = drafts.get(path);
      tabs.push(draft === undefined || draft === tab.savedContent ? tab : { ...tab, content: draft, dirty: true });
    } catch {
      // Gone, moved out of reach or no longer convertible: not restored.
    }
  }
  store.dispatch({ type: 'restore/done', tabs, activePath: session.activePath });
}
