// The workspace root: the window layout and the slots the other window parts plug into.
//
//   toolbar band
//   [sidebar slot] | tab bar
//                  | document area (welcome / rendered view / editor slot) | [outline slot]
//   [overlays slot]
//   notices (bottom of the window)
import { createContext, useContext, useEffect, useMemo, type ComponentType, type ReactNode } from 'react';
import { LinkNavigatorContext } from '../render/links';
import { RenderedView } from '../render/RenderedView';
import { startWorkspace, type Workspace as WorkspaceHandle } from './boot';
import { useWorkspace, WorkspaceProvider } from './state/context';
import type { MenuCommands } from './commands/menu';
import { TabBar } from './tabs/TabBar';
import { Toolbar } from './toolbar/Toolbar';
import { useReviewHook } from './review/review';
import type { Tab, Typography } from './state/types';
import { Welcome } from './welcome/Welcome';
import { Editor } from './editor/Editor';
import { StatusBanner } from './editor/StatusBanner';
import { Sidebar as ExplorerSidebar } from './explorer/Sidebar';
import { Notices } from './notices/Notices';
import { GlobalSearchPanel } from './search/GlobalSearchPanel';
import { createNavigator, installHistoryKeys } from './documents/navigation';
import { SettingsPanel } from './settings/SettingsPanel';
import { ShortcutHelp } from './help/ShortcutHelp';
import { ExportProgress } from './export/ExportProgress';
import { beforeExport } from './export/exporting';
import { SearchSession } from '../render/search';
import { installSearchShortcut, SearchBar } from '../render/SearchBar';
import { makeFocusHook } from '../render/focus';
import { Outline as DocumentOutline } from './outline/Outline';
import { DocumentSurface } from './outline/surface';
import { useStrings } from './state/context';

/** What the read view shares with the parts around it: the search, and the outline's view of the document. */
interface Reading {
  search: SearchSession;
  surface: DocumentSurface;
}
const ReadingContext = createContext<Reading | null>(null);

export interface DocumentSlotProps {
  tab: Tab;
}

/**
 * Components other window parts hand in; each reads and changes state through the store hooks.
 * Without one, the explorer, the status banner and the editor are used.
 */
export interface WorkspaceSlots {
  /** Replaces the plain toolbar band. */
  Toolbar?: ComponentType;
  /** The left column (explorer); it owns its own width and visibility from `sidebarOpen`/`sidebarWidth`. */
  Sidebar?: ComponentType;
  /** Shown in the document column above the rendered document (status banner) in read mode. */
  Banner?: ComponentType<DocumentSlotProps>;
  /**
   * Replaces the default read-mode view (a plain RenderedView of the tab) when other parts need
   * to hand it hooks (search, review marks, focus, outline); it receives the banner as children.
   */
  ReadView?: ComponentType<DocumentSlotProps & { children?: ReactNode }>;
  /** Shown instead of the rendered view while `editing` is on. */
  Editor?: ComponentType<DocumentSlotProps>;
  /** Beside the document while a tab is active. */
  Outline?: ComponentType<DocumentSlotProps>;
  /** Panels and dialogs above the layout; they stay mounted while closed. */
  Overlays?: ComponentType;
}

export interface WorkspaceProps {
  workspace: WorkspaceHandle;
  slots?: WorkspaceSlots;
  menuCommands?: MenuCommands;
}

export function Workspace({ workspace, slots = {}, menuCommands }: WorkspaceProps) {
  // The search keeps its state across documents and edit mode, so it lives as long as the workspace.
  const reading = useMemo<Reading>(() => ({ search: new SearchSession(), surface: new DocumentSurface() }), []);
  // Edit > Find opens the search bar in read mode, as Ctrl+F does.
  const commands = useMemo<MenuCommands>(
    () => ({
      find: (store) => {
        if (!store.getState().editing) reading.search.open();
      },
      ...menuCommands,
    }),
    [reading, menuCommands],
  );
  useEffect(() => startWorkspace(workspace, commands), [workspace, commands]);
  // Links between documents, and the window's back and forward along them.
  const navigator = useMemo(() => createNavigator(workspace.store), [workspace.store]);
  useEffect(() => installHistoryKeys(navigator), [navigator]);
  useEffect(() => installSearchShortcut(reading.search, () => workspace.store.getState().editing), [reading, workspace.store]);
  useEffect(() => beforeExport(() => reading.search.complete()), [reading]);
  return (
    <WorkspaceProvider store={workspace.store}>
      <LinkNavigatorContext.Provider value={navigator}>
        <ReadingContext.Provider value={reading}>
          <Layout slots={slots} />
        </ReadingContext.Provider>
      </LinkNavigatorContext.Provider>
    </WorkspaceProvider>
  );
}

function Layout({ slots }: { slots: WorkspaceSlots }) {
  const { Toolbar: ToolbarSlot = Toolbar, Sidebar = ExplorerSidebar, Outline = DefaultOutline, Overlays } = slots;
  const state = useWorkspace();
  const tab = state.tabs.find((t) => t.path === state.activeTab) ?? null;
  return (
    <div className="workspace">
      <ToolbarSlot />
      <div className="workspace-row">
        {Sidebar && <Sidebar />}
        <main className="main-column">
          <TabBar />
          <div className="document-row">
            <DocumentArea tab={tab} slots={slots} />
            {tab && Outline && <Outline tab={tab} />}
          </div>
        </main>
      </div>
      {Overlays && <Overlays />}
      <SettingsPanel />
      <ShortcutHelp />
      <GlobalSearchPanel />
      <ExportProgress />
      <Notices />
    </div>
  );
}

function DefaultReadView({ tab, typo, children }: DocumentSlotProps & { typo: Typography; children: ReactNode }) {
  const reading = useContext(ReadingContext);
  const reviewHook = useReviewHook(tab, reading?.surface.headingsHook);
  const { focusMode } = useWorkspace();
  const focusHook = useMemo(() => makeFocusHook(focusMode), [focusMode]);
  const { t } = useStrings();
  const labels = {
    placeholder: t('search.placeholder'),
    noResult: t('search.noResult'),
    prev: t('search.prev'),
    next: t('search.next'),
    close: t('search.close'),
  };
  return (
    <RenderedView
      text={tab.content}
      path={tab.path}
      typography={typo}
      reviewHook={reviewHook}
      searchHook={reading?.search.hook}
      focusHook={focusHook}
      headingsHook={reading?.surface.headingsHook}
      onScrollContainer={reading?.surface.setScroller}
      overlay={reading && <SearchBar session={reading.search} labels={labels} />}
    >
      {children}
    </RenderedView>
  );
}

function DefaultOutline() {
  const reading = useContext(ReadingContext);
  return reading && <DocumentOutline surface={reading.surface} />;
}

function DocumentArea({ tab, slots }: { tab: Tab | null; slots: WorkspaceSlots }) {
  const { editing, typo } = useWorkspace();
  if (!tab) {
    return (
      <section className="preview-pane">
        <Welcome />
      </section>
    );
  }
  const { Banner = StatusBanner, Editor: EditorSlot = Editor, ReadView } = slots;
  const banner = <Banner tab={tab} />;
  // The rendered view starts a newly shown document at its top by itself.
  return (
    <section className="preview-pane" data-path={tab.path}>
      {editing ? (
        <EditorSlot tab={tab} />
      ) : ReadView ? (
        <ReadView tab={tab}>{banner}</ReadView>
      ) : (
        <DefaultReadView tab={tab} typo={typo}>
          {banner}
        </DefaultReadView>
      )}
    </section>
  );
}
