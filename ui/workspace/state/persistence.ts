// Initial state from storage, and the writer that keeps storage in step with the state.
import { setWindowTitle } from '../../bridge/services';
import { displayName } from '../documents/documents';
import type { Action, WorkspaceState, WorkspaceStore } from './store';
import {
  KEYS,
  readLang,
  readRecentFiles,
  readRootPath,
  readSidebarOpen,
  readSidebarWidth,
  readStoredActiveTab,
  readStoredTabPaths,
  readTheme,
  readTypography,
  writeKey,
} from './storage';

export const APP_TITLE = 'Quillora';

/** What the previous run left open, read before anything can overwrite it. */
export interface StoredSession {
  tabPaths: string[];
  activePath: string | null;
}

export function initialState(): { state: WorkspaceState; session: StoredSession } {
  const session = { tabPaths: readStoredTabPaths(), activePath: readStoredActiveTab() };
  const state: WorkspaceState = {
    theme: readTheme(),
    lang: readLang(),
    fileTree: null,
    rootPath: readRootPath(),
    tabs: [],
    activeTab: null,
    sidebarOpen: readSidebarOpen(),
    sidebarWidth: readSidebarWidth(),
    editing: false,
    focusMode: false,
    reviewMode: false,
    baseline: null,
    typo: readTypography(),
    globalSearchOpen: false,
    shortcutHelpOpen: false,
    settingsOpen: false,
    collapsedDirs: new Set(),
    recentFiles: readRecentFiles(),
    selfWrittenPaths: new Set(),
    pendingExportPath: null,
    restored: false,
  };
  return { state, session };
}

const samePaths = (a: WorkspaceState, b: WorkspaceState) =>
  a.tabs === b.tabs || (a.tabs.length === b.tabs.length && a.tabs.every((t, i) => t.path === b.tabs[i]!.path));

/** Writes each persisted value as soon as it changes. */
export function persistChanges(next: WorkspaceState, prev: WorkspaceState, action: Action): void {
  if (next.theme !== prev.theme) writeKey(KEYS.theme, next.theme);
  if (next.lang !== prev.lang) writeKey(KEYS.lang, next.lang);
  if (next.rootPath !== prev.rootPath) writeKey(KEYS.rootPath, next.rootPath);
  if (next.sidebarOpen !== prev.sidebarOpen) writeKey(KEYS.sidebarOpen, String(next.sidebarOpen));
  if (action.type === 'sidebar/width' && action.commit) writeKey(KEYS.sidebarWidth, String(next.sidebarWidth));
  if (next.typo !== prev.typo) writeKey(KEYS.typo, JSON.stringify(next.typo));
  if (next.recentFiles !== prev.recentFiles) {
    writeKey(KEYS.recentFiles, next.recentFiles.length ? JSON.stringify(next.recentFiles) : null);
  }
  // The stored tab list is the previous run's until the restore has taken it in.
  if (!next.restored) return;
  const restoring = !prev.restored;
  if (restoring || !samePaths(next, prev)) {
    writeKey(KEYS.tabs, JSON.stringify(next.tabs.map(({ name, path, dir }) => ({ name, path, dir }))));
  }
  if (restoring || next.activeTab !== prev.activeTab) writeKey(KEYS.activeTab, next.activeTab);
}

/** Keeps the page title and the native window title on the active document's display name. */
export function keepWindowTitle(store: WorkspaceStore): () => void {
  const apply = (path: string | null) => {
    const title = path === null ? APP_TITLE : displayName(path);
    document.title = title;
    setWindowTitle(title).catch(() => undefined);
  };
  apply(store.getState().activeTab);
  return store.subscribe((next, prev) => {
    if (next.activeTab !== prev.activeTab) apply(next.activeTab);
  });
}
