// Assembling the workspace: the store from storage, its persistence and theme, and the
// long-lived subscriptions (menu, file intake, drops, window title) with the session restore.
import { onDragDropEvent, onMenuEvent, onNotice, windowReady } from '../bridge/services';
import { runMenuCommand, type MenuCommands } from './commands/menu';
import { installWindowKeys } from './commands/keys';
import { openDropped, openPath } from './documents/opening';
import { initialState, keepWindowTitle, persistChanges, type StoredSession } from './state/persistence';
import { restoreSession } from './state/restore';
import { startIntake } from './documents/intake';
import { WorkspaceStore, type WorkspaceState } from './state/store';
import { applyTheme } from './theme/themes';
import { startFileWatches } from './editor/fileWatches';
import { startDirWatch } from './explorer/dirWatch';
import { startReview } from './review/review';
import { readDrafts, recoverDrafts, startDraftJournal } from './editor/drafts';
import { showNotice } from './notices/notices';
import { lookup } from './strings';
import { startQuitGuard } from './documents/quitting';
import { startDocumentFocus } from './documents/documentFocus';
import { startPendingExport } from './export/exporting';
import { warmRendering } from '../render/renderClient';
import { renewal } from '../render/release';
import { startRenewal, takeRenewal } from './documents/renewal';

// Set by the page's build: true only in test builds.
declare const __QUILLORA_TEST_HOOKS__: boolean;
declare global {
  interface Window {
    /** Read-only view of the workspace state for end-to-end tests and benchmarks (test builds only). */
    __quilloraWorkspace?: { state: () => WorkspaceState };
    /** When the page is replaced rather than a large document let go (test builds only). */
    __quilloraRenewal?: typeof renewal;
  }
}

const restoreStarted = new WeakSet<WorkspaceStore>();

/**
 * Brings the session back, then the drafts an earlier page left. When the shell reloaded the
 * page because the previous one died, the reader is told; after a second death in a row the
 * stored tabs stay closed (one of them may be what brings the page down).
 */
async function restoreAfterLoad(store: WorkspaceStore, session: StoredSession): Promise<void> {
  const params = new URLSearchParams(window.location.search);
  const recovered = params.get('recovered');
  const safe = params.get('safe') === '1';
  const t = (key: string) => lookup(store.getState().lang, key);
  if (recovered === 'crash' || recovered === 'memory') {
    showNotice(t(`recovery.${recovered}`) + (safe ? ' ' + t('recovery.safe') : ''), 'error');
  }
  // A page that replaced one which had let a very large document go: that page's tabs and
  // modes, and its unsaved text from the drafts, taken back without a word.
  const renewed = params.get('renewed') === '1';
  if (renewed) session = (await takeRenewal(store)) ?? session;
  const left = await readDrafts();
  await restoreSession(store, safe ? { ...session, tabPaths: [] } : session, new Map(left.map((d) => [d.path, d.content])));
  const drafts = await recoverDrafts(store, undefined, left);
  if (drafts > 0 && !renewed) showNotice(t(drafts === 1 ? 'recovery.draft' : 'recovery.drafts').replace('{n}', String(drafts)));
}

export interface Workspace {
  store: WorkspaceStore;
  session: StoredSession;
}

/** Reads the stored settings and applies the theme; meant to run before the first paint. */
export function createWorkspace(): Workspace {
  const { state, session } = initialState();
  const store = new WorkspaceStore(state);
  applyTheme(state.theme);
  store.subscribe(persistChanges);
  store.subscribe((next, prev) => {
    if (next.theme !== prev.theme) applyTheme(next.theme);
  });
  if (__QUILLORA_TEST_HOOKS__) {
    window.__quilloraWorkspace = { state: store.getState };
    window.__quilloraRenewal = renewal;
  }
  return { store, session };
}

/**
 * Starts everything that runs for the page's lifetime; the returned function stops it. The
 * intake starts at once, while the restore is still loading: documents it opens stay behind
 * the restored tabs, and the last of them stays active.
 */
export function startWorkspace({ store, session }: Workspace, extraCommands: MenuCommands = {}): () => void {
  const stops = [
    keepWindowTitle(store),
    onMenuEvent((id) => runMenuCommand(store, extraCommands, id)),
    installWindowKeys(store, extraCommands),
    startIntake((path) => openPath(store, path)),
    onDragDropEvent((e) => {
      if (e.type === 'drop' && e.paths.length > 0) void openDropped(store, e.paths);
    }),
    startFileWatches(store),
    startDirWatch(store),
    startReview(store),
    startDraftJournal(store),
    startQuitGuard(store),
    startDocumentFocus(store),
    startPendingExport(store),
    startRenewal(store),
    onNotice((payload) => {
      if (typeof payload?.text !== 'string') return;
      showNotice(payload.text, payload.kind === 'error' ? 'error' : 'info');
    }),
  ];
  if (!restoreStarted.has(store)) {
    restoreStarted.add(store);
    void restoreAfterLoad(store, session);
  }
  // Everything listens now: the window may appear and take input.
  windowReady(getComputedStyle(document.body).backgroundColor).catch(() => undefined);
  // The first document opened should not wait for the renderer's code to run for the first time.
  warmRendering();
  return () => stops.forEach((stop) => stop());
}
