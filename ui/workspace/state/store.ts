// All workspace state, its typed actions and the reducer, plus a tiny external store.
//
// Asynchronous steps (file reads, dialogs, conversions) must apply their results to the state
// as it is when they arrive, so operations read `store.getState()` after every await and
// actions find tabs by path, never by index or through a copy taken earlier.
import type { DirNode, RecentEntry, Tab, Typography } from './types';
import { nextTheme } from '../theme/themes';

export const RECENT_LIMIT = 20;

export type Mode = 'editing' | 'focusMode' | 'reviewMode';
export type Overlay = 'globalSearchOpen' | 'shortcutHelpOpen' | 'settingsOpen';

export interface Baseline {
  path: string;
  text: string | null;
}

export interface WorkspaceState {
  theme: string;
  /** "zh", "en", or whatever was stored (lookups then fall back to Chinese). */
  lang: string;
  /** Empty (null) or the root folder node. */
  fileTree: DirNode | null;
  rootPath: string | null;
  tabs: Tab[];
  activeTab: string | null;
  sidebarOpen: boolean;
  sidebarWidth: number;
  editing: boolean;
  focusMode: boolean;
  reviewMode: boolean;
  baseline: Baseline | null;
  typo: Typography;
  globalSearchOpen: boolean;
  shortcutHelpOpen: boolean;
  settingsOpen: boolean;
  collapsedDirs: ReadonlySet<string>;
  recentFiles: RecentEntry[];
  selfWrittenPaths: ReadonlySet<string>;
  pendingExportPath: string | null;
  /** False until the stored tabs have been read back and loaded; tabs are not persisted before. */
  restored: boolean;
}

export type Action =
  /**
   * Add the tab unless its path is open, at the end or right after the active tab; either way
   * its path becomes active, unless it opens in the background while another tab is active.
   */
  | { type: 'tab/open'; tab: Tab; afterActive?: boolean; background?: boolean }
  | { type: 'tab/activate'; path: string }
  /** Remove the tab; if it was active, its right neighbour (or the new last tab) becomes active. */
  | { type: 'tab/close'; path: string }
  /** Remove several tabs at once (files gone from disk); an active one gives way to the first remaining tab. */
  | { type: 'tab/closeMany'; paths: string[] }
  /** An edit of the tab's text: `dirty` follows whether it differs from `savedContent`. */
  | { type: 'tab/edit'; path: string; content: string }
  /** Patch the tab's disk-tracking fields; nothing happens when the tab is gone. */
  | { type: 'tab/update'; path: string; patch: Partial<Pick<Tab, 'content' | 'savedContent' | 'dirty' | 'conflict'>> }
  /**
   * The tab at `from` becomes `tab` (a document saved under another path) in the same place;
   * another tab that had the new path gives way, and the active tab follows the move.
   */
  | { type: 'tab/move'; from: string; tab: Tab }
  /** The restored tabs arrive; tabs opened while they loaded stay behind them. */
  | { type: 'restore/done'; tabs: Tab[]; activePath: string | null }
  /** A new explorer root: tree replaced (null while it is walked), collapsed folders emptied. */
  | { type: 'folder/open'; rootPath: string; tree: DirNode | null }
  /** A walk's result for `rootPath`; dropped if the root changed meanwhile. */
  | { type: 'folder/tree'; rootPath: string; tree: DirNode }
  | { type: 'folder/close' }
  | { type: 'folder/toggleCollapsed'; path: string }
  | { type: 'recent/add'; entry: RecentEntry }
  | { type: 'recent/clear' }
  | { type: 'sidebar/toggle' }
  /** Live width while resizing; `commit` marks the end of the drag, when it is stored. */
  | { type: 'sidebar/width'; width: number; commit: boolean }
  | { type: 'theme/set'; theme: string }
  | { type: 'theme/next' }
  | { type: 'lang/toggle' }
  /** A language button of the settings panel: that language, whatever was stored before. */
  | { type: 'lang/set'; lang: string }
  | { type: 'typo/set'; typo: Typography }
  | { type: 'mode/set'; mode: Mode; on: boolean }
  | { type: 'mode/toggle'; mode: Mode }
  | { type: 'overlay/set'; overlay: Overlay; open: boolean }
  | { type: 'baseline/set'; baseline: Baseline | null }
  | { type: 'selfWritten/add'; path: string }
  | { type: 'selfWritten/remove'; path: string }
  | { type: 'pendingExport/set'; path: string | null };

const withTab = (tabs: Tab[], path: string, change: (tab: Tab) => Tab): Tab[] => {
  const at = tabs.findIndex((t) => t.path === path);
  if (at < 0) return tabs;
  const next = tabs.slice();
  next[at] = change(tabs[at]!);
  return next;
};

function withRecent(list: RecentEntry[], entry: RecentEntry): RecentEntry[] {
  const { name, path, dir } = entry;
  return [{ name, path, dir }, ...list.filter((e) => e.path !== path)].slice(0, RECENT_LIMIT);
}

function closeTab(state: WorkspaceState, path: string): WorkspaceState {
  const at = state.tabs.findIndex((t) => t.path === path);
  if (at < 0) return state;
  const tabs = state.tabs.filter((_, i) => i !== at);
  let activeTab = state.activeTab;
  if (activeTab === path) activeTab = tabs.length === 0 ? null : tabs[Math.min(at, tabs.length - 1)]!.path;
  return { ...state, tabs, activeTab };
}

function finishRestore(state: WorkspaceState, restored: Tab[], activePath: string | null): WorkspaceState {
  const openedMeanwhile = new Map(state.tabs.map((t) => [t.path, t]));
  const tabs = restored.map((t) => openedMeanwhile.get(t.path) ?? t);
  const restoredPaths = new Set(restored.map((t) => t.path));
  tabs.push(...state.tabs.filter((t) => !restoredPaths.has(t.path)));
  // Something opened while restoring was the user's (or the system's) latest wish: keep it active.
  let activeTab = state.activeTab;
  if (activeTab === null && restored.length > 0) {
    activeTab = restored.some((t) => t.path === activePath) ? activePath : restored[0]!.path;
  }
  return { ...state, tabs, activeTab, restored: true };
}

export function reduce(state: WorkspaceState, action: Action): WorkspaceState {
  switch (action.type) {
    case 'tab/open': {
      const open = state.tabs.some((t) => t.path === action.tab.path);
      const activeTab = action.background && state.activeTab !== null ? state.activeTab : action.tab.path;
      if (open) return { ...state, activeTab };
      const at = action.afterActive ? state.tabs.findIndex((t) => t.path === state.activeTab) + 1 : 0;
      const tabs = at > 0 ? [...state.tabs.slice(0, at), action.tab, ...state.tabs.slice(at)] : [...state.tabs, action.tab];
      return { ...state, tabs, activeTab };
    }
    case 'tab/activate':
      return state.tabs.some((t) => t.path === action.path) ? { ...state, activeTab: action.path } : state;
    case 'tab/close':
      return closeTab(state, action.path);
    case 'tab/closeMany': {
      const gone = new Set(action.paths);
      const tabs = state.tabs.filter((t) => !gone.has(t.path));
      if (tabs.length === state.tabs.length) return state;
      const activeTab = state.activeTab !== null && gone.has(state.activeTab) ? (tabs[0]?.path ?? null) : state.activeTab;
      return { ...state, tabs, activeTab };
    }
    case 'tab/edit':
      return {
        ...state,
        tabs: withTab(state.tabs, action.path, (t) => ({ ...t, content: action.content, dirty: action.content !== t.savedContent })),
      };
    case 'tab/update':
      return { ...state, tabs: withTab(state.tabs, action.path, (t) => ({ ...t, ...action.patch })) };
    case 'tab/move': {
      if (!state.tabs.some((t) => t.path === action.from)) return state;
      const tabs = state.tabs
        .filter((t) => t.path === action.from || t.path !== action.tab.path)
        .map((t) => (t.path === action.from ? action.tab : t));
      const activeTab =
        state.activeTab === action.from || state.activeTab === action.tab.path ? action.tab.path : state.activeTab;
      return { ...state, tabs, activeTab };
    }
    case 'restore/done':
      return finishRestore(state, action.tabs, action.activePath);
    case 'folder/open':
      return { ...state, rootPath: action.rootPath, fileTree: action.tree, collapsedDirs: new Set() };
    case 'folder/tree':
      return state.rootPath === action.rootPath ? { ...state, fileTree: action.tree } : state;
    case 'folder/close':
      return { ...state, rootPath: null, fileTree: null, collapsedDirs: new Set() };
    case 'folder/toggleCollapsed': {
      const collapsedDirs = new Set(state.collapsedDirs);
      if (!collapsedDirs.delete(action.path)) collapsedDirs.add(action.path);
      return { ...state, collapsedDirs };
    }
    case 'recent/add':
      return { ...state, recentFiles: withRecent(state.recentFiles, action.entry) };
    case 'recent/clear':
      return { ...state, recentFiles: [] };
    case 'sidebar/toggle':
      return { ...state, sidebarOpen: !state.sidebarOpen };
    case 'sidebar/width':
      return { ...state, sidebarWidth: action.width };
    case 'theme/set':
      return { ...state, theme: action.theme };
    case 'theme/next':
      return { ...state, theme: nextTheme(state.theme) };
    case 'lang/toggle':
      return { ...state, lang: state.lang === 'zh' ? 'en' : 'zh' };
    case 'lang/set':
      return state.lang === action.lang ? state : { ...state, lang: action.lang };
    case 'typo/set':
      return { ...state, typo: action.typo };
    case 'mode/set':
      return { ...state, [action.mode]: action.on };
    case 'mode/toggle':
      return { ...state, [action.mode]: !state[action.mode] };
    case 'overlay/set':
      return { ...state, [action.overlay]: action.open };
    case 'baseline/set':
      return { ...state, baseline: action.baseline };
    case 'selfWritten/add':
      return { ...state, selfWrittenPaths: new Set(state.selfWrittenPaths).add(action.path) };
    case 'selfWritten/remove': {
      if (!state.selfWrittenPaths.has(action.path)) return state;
      const selfWrittenPaths = new Set(state.selfWrittenPaths);
      selfWrittenPaths.delete(action.path);
      return { ...state, selfWrittenPaths };
    }
    case 'pendingExport/set':
      return { ...state, pendingExportPath: action.path };
  }
}

export type Listener = (next: WorkspaceState, prev: WorkspaceState, action: Action) => void;

export class WorkspaceStore {
  private state: WorkspaceState;
  private readonly listeners = new Set<Listener>();

  constructor(initial: WorkspaceState) {
    this.state = initial;
  }

  getState = (): WorkspaceState => this.state;

  dispatch = (action: Action): void => {
    const prev = this.state;
    const next = reduce(prev, action);
    if (next === prev) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener(next, prev, action);
  };

  /** Called after every change with the new and the previous state. */
  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** The tab with this path as the state holds it now, or undefined. */
  tab(path: string): Tab | undefined {
    return this.state.tabs.find((t) => t.path === path);
  }

  current(): Tab | null {
    const { activeTab } = this.state;
    return activeTab === null ? null : (this.tab(activeTab) ?? null);
  }
}
