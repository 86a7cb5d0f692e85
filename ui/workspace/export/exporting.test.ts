// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({
  readTextFile: vi.fn(),
  readFile: vi.fn(),
  onPdfProgress: vi.fn(() => () => undefined),
  saveDialog: vi.fn(),
  writeFile: vi.fn(),
  capturePdfOpen: vi.fn(),
  capturePdfPages: vi.fn(),
  capturePdfClose: vi.fn(),
  openExportedPdf: vi.fn(),
}));
vi.mock('../../bridge/services', () => bridge);
vi.mock('../../bridge/ipc', () => ({ invoke: vi.fn() }));

import { makeTab } from '../documents/documents';
import { initialState } from '../state/persistence';
import { WorkspaceStore } from '../state/store';
import { exportActive, exportFromTree, exportStatus, startPendingExport, type ExportDeps } from './exporting';

let store: WorkspaceStore;
let exportToPdf: ReturnType<typeof vi.fn<(...args: unknown[]) => Promise<void>>>;
let alert: ReturnType<typeof vi.fn<(text: string) => void>>;
let deps: ExportDeps;
const source = { tagName: 'ARTICLE' } as unknown as Element;

beforeEach(() => {
  vi.useFakeTimers();
  store = new WorkspaceStore(initialState().state);
  store.dispatch({ type: 'tab/open', tab: makeTab('/h/a.md', '# A') });
  store.dispatch({ type: 'tab/open', tab: makeTab('/h/notes.md', '# N') });
  exportToPdf = vi.fn(async () => undefined);
  alert = vi.fn();
  deps = {
    load: async () => ({ exportToPdf }) as never,
    alert,
    source: () => source,
  };
  bridge.readTextFile.mockReset();
});
afterEach(() => vi.useRealTimers());

describe('exportActive', () => {
  it('exports the rendered view under the display name, and not a second time while one runs', async () => {
    let finish = () => undefined as void;
    exportToPdf.mockImplementation(
      () =>
        new Promise<void>((r) => {
          finish = r;
        }),
    );
    const first = exportActive(store, deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(exportStatus().running).toBe(true);
    await exportActive(store, deps);
    expect(exportToPdf).toHaveBeenCalledTimes(1);
    expect(exportToPdf).toHaveBeenCalledWith(source, 'notes', expect.anything());
    finish();
    await first;
    expect(exportStatus().running).toBe(false);
  });

  it('does nothing in edit mode or without a rendered document', async () => {
    await exportActive(store, { ...deps, source: () => null });
    store.dispatch({ type: 'mode/toggle', mode: 'editing' });
    await exportActive(store, deps);
    expect(exportToPdf).not.toHaveBeenCalled();
  });

  it('shows a failure in an alert after "PDF export failed: " and can export again', async () => {
    exportToPdf.mockRejectedValueOnce(new Error('PDF save failed: Permission denied'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await exportActive(store, deps);
    expect(alert).toHaveBeenCalledWith('PDF export failed: PDF save failed: Permission denied');
    await exportActive(store, deps);
    expect(exportToPdf).toHaveBeenCalledTimes(2);
  });
});

describe('exportFromTree', () => {
  const recent = () => store.getState().recentFiles.map((r) => r.path);

  it.each<[string, string, number]>([
    ['the active document is exported at once', '/h/notes.md', 1],
    ['an open tab is activated, then exported', '/h/a.md', 1],
    ['a closed document is opened without joining the recent list, then exported', '/h/new.md', 1],
    ['a document that cannot be read ends silently', '/h/gone.md', 0],
  ])('%s', async (_name, path, exports) => {
    bridge.readTextFile.mockImplementation(async (p: string) => {
      if (p === '/h/new.md') return '# New';
      throw new Error('No such file');
    });
    const stop = startPendingExport(store, deps);
    await exportFromTree(store, path, deps);
    await vi.advanceTimersByTimeAsync(200);
    stop();
    expect(exportToPdf).toHaveBeenCalledTimes(exports);
    expect(store.getState().pendingExportPath).toBeNull();
    if (exports) expect(store.getState().activeTab).toBe(path);
    expect(recent()).not.toContain(path);
  });

  it('waits until the pending tab is active and its view had a frame and 100 ms', async () => {
    const stop = startPendingExport(store, deps);
    await exportFromTree(store, '/h/a.md', deps);
    await vi.advanceTimersByTimeAsync(50);
    expect(exportToPdf).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(exportToPdf).toHaveBeenCalledTimes(1);
    stop();
  });
});
