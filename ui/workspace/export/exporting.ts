// Exporting the active document to PDF, from the menu (Ctrl+P) and from the tree's context menu,
// one export at a time. The export module is loaded on first use.
import type { PdfServices } from '../../render/pdf';
import {
  capturePdfClose,
  capturePdfOpen,
  capturePdfPages,
  onPdfProgress,
  openExportedPdf,
  saveDialog,
  writeFile,
} from '../../bridge/services';
import { displayName, makeTab, readFileContent } from '../documents/documents';
import type { WorkspaceStore } from '../state/store';

export const EXPORT_FAILED = 'PDF export failed:';
/** After the tab of a tree export is active: one frame and this long, so that its view has rendered. */
export const PENDING_EXPORT_DELAY_MS = 100;

/** What the window shows of a running export: nothing while the save dialog is up. */
export interface ExportStatus {
  running: boolean;
  /** The document is being captured; `page` of `pages` placed once known. */
  working: boolean;
  page: number;
  pages: number;
}

const IDLE: ExportStatus = { running: false, working: false, page: 0, pages: 0 };
let status: ExportStatus = IDLE;
const listeners = new Set<() => void>();

function setStatus(next: ExportStatus): void {
  status = next;
  listeners.forEach((l) => l());
}

export const exportStatus = (): ExportStatus => status;
export function subscribeExportStatus(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The export's needs, met by the bridge. */
export const bridgePdfServices: PdfServices = {
  saveDialog,
  captureOpen: capturePdfOpen,
  capturePages: capturePdfPages,
  captureClose: capturePdfClose,
  writeFile,
  openExported: openExportedPdf,
};

const message = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** Work the view holds back (search marks not yet made) that a copy of the document needs. */
const preparations = new Set<() => void>();
export function beforeExport(prepare: () => void): () => void {
  preparations.add(prepare);
  return () => preparations.delete(prepare);
}

/** The rendered view's document element; none in edit mode or without a document. */
export function renderedDocument(doc: Document = document): Element | null {
  return doc.querySelector('.preview-pane .markdown-body');
}

export interface ExportDeps {
  load: () => Promise<typeof import('../../render/pdf')>;
  alert: (text: string) => void;
  source: () => Element | null;
}

const defaultDeps: ExportDeps = {
  load: () => import('../../render/pdf'),
  alert: (text) => window.alert(text),
  source: () => renderedDocument(),
};

/**
 * Exports the active document's rendered view. Does nothing in edit mode, without a document or
 * while another export runs; a failure is logged and shown in an alert.
 */
export async function exportActive(store: WorkspaceStore, deps: ExportDeps = defaultDeps): Promise<void> {
  if (status.running) return;
  const state = store.getState();
  if (state.editing || state.activeTab === null) return;
  const source = deps.source();
  if (!source) return;
  preparations.forEach((prepare) => prepare());
  setStatus({ ...IDLE, running: true });
  const stopProgress = onPdfProgress(({ page, pages }) => {
    if (status.running) setStatus({ ...status, page, pages });
  });
  try {
    const pdf = await deps.load();
    const services: PdfServices = {
      ...bridgePdfServices,
      // The save dialog has closed with a name: from here on the window shows the work.
      captureOpen: (page) => {
        setStatus({ ...status, working: true });
        return bridgePdfServices.captureOpen(page);
      },
    };
    await pdf.exportToPdf(source, displayName(state.activeTab), services);
  } catch (err) {
    console.error(EXPORT_FAILED, err);
    deps.alert(`${EXPORT_FAILED} ${message(err)}`);
  } finally {
    stopProgress();
    setStatus(IDLE);
  }
}

/**
 * Export from the tree: an active document is exported at once; otherwise its tab is opened (not
 * recorded as recent) or activated, and the export waits for it in `pendingExportPath`. A file
 * that cannot be read ends the operation silently.
 */
export async function exportFromTree(store: WorkspaceStore, path: string, deps: ExportDeps = defaultDeps): Promise<void> {
  const state = store.getState();
  if (state.activeTab === path) return exportActive(store, deps);
  if (store.tab(path)) {
    store.dispatch({ type: 'tab/activate', path });
    store.dispatch({ type: 'pendingExport/set', path });
    return;
  }
  let text: string;
  try {
    text = await readFileContent(path);
  } catch {
    return;
  }
  store.dispatch({ type: 'tab/open', tab: makeTab(path, text) });
  store.dispatch({ type: 'pendingExport/set', path });
}

/** Runs the waiting tree export once its tab is active and its view has rendered. */
export function startPendingExport(store: WorkspaceStore, deps: ExportDeps = defaultDeps): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let frame: number | undefined;
  const check = () => {
    const { pendingExportPath, activeTab } = store.getState();
    if (pendingExportPath === null || pendingExportPath !== activeTab) return;
    store.dispatch({ type: 'pendingExport/set', path: null });
    frame = requestAnimationFrame(() => {
      timer = setTimeout(() => void exportActive(store, deps), PENDING_EXPORT_DELAY_MS);
    });
  };
  const unsubscribe = store.subscribe(check);
  check();
  return () => {
    unsubscribe();
    if (frame !== undefined) cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
