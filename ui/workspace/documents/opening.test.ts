// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeFs } from '../testing/fakeFs';

const bridge = vi.hoisted(() => ({
  readTextFile: vi.fn(),
  readFile: vi.fn(),
  readDir: vi.fn(),
  exists: vi.fn(),
  createNewFile: vi.fn(),
  writeTextFile: vi.fn(),
  openDialog: vi.fn(),
  saveDialog: vi.fn(),
  askQuestion: vi.fn(),
  invoke: vi.fn(),
}));
vi.mock('../../bridge/services', async (original) => ({ ...(await original<object>()), ...bridge }));
vi.mock('../../bridge/ipc', () => ({ invoke: bridge.invoke }));

import { makeTab } from './documents';
import {
  closeTab,
  newFile,
  openDropped,
  openEntry,
  openFolder,
  openWithDialog,
  CONFIRM_CLOSE_CONFLICT,
  CONFIRM_CLOSE_DIRTY,
  SHOW_ROOT_AFTER_MS,
} from './opening';
import { initialState } from '../state/persistence';
import { scanDir } from '../explorer/scanDir';
import { WorkspaceStore } from '../state/store';

let fs: FakeFs;
let store: WorkspaceStore;
const paths = () => store.getState().tabs.map((t) => t.path);

beforeEach(() => {
  localStorage.clear();
  vi.resetAllMocks();
  fs = new FakeFs({
    '/h/A.md': 'a',
    '/h/proj/untitled.md': '',
    '/h/proj/sub/Untitled-2.MD': '',
    '/h/proj/sub/deeper/first.md': '1',
    '/h/proj/top.md': 't',
    '/h/docs/only.docx': '',
  });
  for (const name of ['readTextFile', 'readDir', 'exists', 'createNewFile', 'writeTextFile'] as const) {
    bridge[name].mockImplementation(fs[name]);
  }
  store = new WorkspaceStore({ ...initialState().state, restored: true });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

async function withFolder(root: string) {
  store.dispatch({ type: 'folder/open', rootPath: root, tree: (await scanDir(root)).root });
}

describe('new file', () => {
  it('takes the first untitled name not in the tree and opens it for editing', async () => {
    await withFolder('/h/proj');
    await newFile(store);
    expect(fs.files.get('/h/proj/untitled-3.md')).toBe('');
    expect(store.getState()).toMatchObject({ activeTab: '/h/proj/untitled-3.md', editing: true });
    expect(store.getState().recentFiles[0]!.path).toBe('/h/proj/untitled-3.md');
  });

  it('never replaces a file that exists on disk but has not reached the tree yet', async () => {
    await withFolder('/h/proj');
    fs.write('/h/proj/untitled-3.md', 'written elsewhere a moment ago');
    await newFile(store);
    expect(fs.files.get('/h/proj/untitled-3.md')).toBe('written elsewhere a moment ago');
    expect(store.getState().activeTab).toBe('/h/proj/untitled-4.md');
  });

  it('leaves no tab behind when creation fails for another reason', async () => {
    await withFolder('/h/proj');
    bridge.createNewFile.mockRejectedValue(new Error('Read-only file system'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await newFile(store);
    expect(store.getState().tabs).toEqual([]);
    expect(error).toHaveBeenCalledWith('New file failed:', expect.objectContaining({ message: 'Read-only file system' }));
  });

  it('asks for a path without a folder; a cancelled dialog does nothing', async () => {
    bridge.saveDialog.mockResolvedValueOnce(null).mockResolvedValueOnce('/h/fresh.md');
    await newFile(store);
    expect(store.getState().tabs).toEqual([]);
    await newFile(store);
    expect(bridge.saveDialog).toHaveBeenCalledWith({ defaultPath: 'untitled.md', filters: [{ name: 'Markdown', extensions: ['md'] }] });
    expect(fs.files.get('/h/fresh.md')).toBe('');
    expect(paths()).toEqual(['/h/fresh.md']);
  });
});

describe('opening documents', () => {
  it('the dialog activates an open dirty tab with its draft intact', async () => {
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/A.md', 'a') });
    store.dispatch({ type: 'tab/edit', path: '/h/A.md', content: 'draft' });
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/proj/top.md', 't') });
    bridge.openDialog.mockResolvedValue('/h/A.md');
    await openWithDialog(store, 'Open file failed:');
    expect(store.current()).toMatchObject({ path: '/h/A.md', content: 'draft', dirty: true });
    expect(store.getState().recentFiles.map((e) => e.path)).toEqual(['/h/A.md']);
  });

  it('logs a document that cannot be read and changes nothing', async () => {
    bridge.openDialog.mockResolvedValue('/h/missing.md');
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await openWithDialog(store, 'Open file failed:');
    await openEntry(store, { name: 'gone.md', path: '/h/gone.md', dir: '/h' });
    expect(store.getState()).toMatchObject({ tabs: [], activeTab: null, recentFiles: [] });
    expect(error.mock.calls.map((c) => c.slice(0, 2))).toEqual([
      ['Open file failed:', expect.any(Error)],
      ['Failed to read file:', '/h/gone.md'],
    ]);
  });

  it('a recent entry of an open document only activates it and moves it to the front', async () => {
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/A.md', 'a') });
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/proj/top.md', 't') });
    store.dispatch({ type: 'recent/add', entry: { name: 'A.md', path: '/h/A.md', dir: '/h' } });
    store.dispatch({ type: 'recent/add', entry: { name: 'top.md', path: '/h/proj/top.md', dir: '/h/proj' } });
    await openEntry(store, { name: 'A.md', path: '/h/A.md', dir: '/h' });
    expect(bridge.readTextFile).not.toHaveBeenCalled();
    expect(store.getState().activeTab).toBe('/h/A.md');
    expect(store.getState().recentFiles.map((e) => e.path)).toEqual(['/h/A.md', '/h/proj/top.md']);
  });
});

describe('open folder', () => {
  it('opens the first Markdown document, subfolders first, without a recent entry', async () => {
    bridge.openDialog.mockResolvedValue('/h/proj');
    await openFolder(store);
    expect(bridge.openDialog).toHaveBeenCalledWith({ directory: true, multiple: false });
    expect(store.getState()).toMatchObject({ rootPath: '/h/proj', activeTab: '/h/proj/sub/deeper/first.md', recentFiles: [] });
  });

  it('opens nothing when the active tab lies inside, or the folder has no Markdown', async () => {
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/proj/top.md', 't') });
    bridge.openDialog.mockResolvedValue('/h/proj');
    await openFolder(store);
    expect(paths()).toEqual(['/h/proj/top.md']);
    bridge.openDialog.mockResolvedValue('/h/docs');
    await openFolder(store);
    expect(paths()).toEqual(['/h/proj/top.md']);
    expect(store.getState().fileTree?.children.map((c) => c.name)).toEqual(['only.docx']);
  });

  it('a folder that lists quickly appears with its tree at once; a slow one shows its name first', async () => {
    const seen: (string | null)[] = [];
    store.subscribe((next, prev) => {
      if (next.rootPath !== prev.rootPath || next.fileTree !== prev.fileTree) seen.push(next.fileTree ? 'tree' : next.rootPath);
    });
    bridge.openDialog.mockResolvedValue('/h/proj');
    await openFolder(store);
    expect(seen).toEqual(['tree']);

    seen.length = 0;
    vi.useFakeTimers();
    try {
      let release!: () => void;
      const listed = new Promise<void>((r) => (release = r));
      bridge.readDir.mockImplementation(async (path: string) => {
        await listed;
        return fs.readDir(path);
      });
      bridge.openDialog.mockResolvedValue('/h/docs');
      const opening = openFolder(store);
      await vi.advanceTimersByTimeAsync(SHOW_ROOT_AFTER_MS - 1);
      expect(seen).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(seen).toEqual(['/h/docs']);
      release();
      await vi.runAllTimersAsync();
      await opening;
      expect(seen).toEqual(['/h/docs', 'tree']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a sibling folder sharing a prefix does not count as inside', async () => {
    fs.write('/h/proj2/x.md', 'x');
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/proj2/x.md', 'x') });
    bridge.openDialog.mockResolvedValue('/h/proj');
    await openFolder(store);
    expect(store.getState().activeTab).toBe('/h/proj/sub/deeper/first.md');
  });
});

describe('drops', () => {
  it('opens documents, makes a listable folder the root, and ignores the rest', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await openDropped(store, ['/h/A.md', '/h/photo.png', '/h/proj', '/h/missing.md', '/h/proj/top.md']);
    expect(paths()).toEqual(['/h/A.md', '/h/proj/top.md']);
    expect(store.getState()).toMatchObject({ rootPath: '/h/proj', activeTab: '/h/proj/top.md' });
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0]![0]).toBeInstanceOf(Error);
  });
});

describe('closing tabs', () => {
  it.each([
    ['conflict', { dirty: true, conflict: true }, CONFIRM_CLOSE_CONFLICT],
    ['dirty', { dirty: true }, CONFIRM_CLOSE_DIRTY],
    ['clean', {}, null],
  ])('a %s tab', async (_, patch, question) => {
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/A.md', 'a') });
    store.dispatch({ type: 'tab/update', path: '/h/A.md', patch });
    bridge.askQuestion.mockResolvedValueOnce('cancel').mockResolvedValueOnce('close');
    const first = await closeTab(store, '/h/A.md');
    if (question === null) {
      expect(bridge.askQuestion).not.toHaveBeenCalled();
      expect(first).toBe(true);
    } else {
      // The native question carries the text; Escape's answer (cancel) keeps the tab.
      expect(bridge.askQuestion).toHaveBeenCalledWith(
        expect.objectContaining({ heading: 'Close “A”?', body: question, cancel: 'cancel', default: 'cancel' }),
      );
      expect(bridge.askQuestion.mock.calls[0]![0].buttons).toContainEqual(expect.objectContaining({ id: 'close', style: 'destructive' }));
      expect(first).toBe(false);
      expect(store.getState().activeTab).toBe('/h/A.md');
      expect(await closeTab(store, '/h/A.md')).toBe(true);
    }
    expect(store.getState().tabs).toEqual([]);
  });

  it('keeps the tab when the question cannot be asked', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/A.md', 'a') });
    store.dispatch({ type: 'tab/edit', path: '/h/A.md', content: 'draft' });
    bridge.askQuestion.mockRejectedValueOnce(new Error('no window'));
    expect(await closeTab(store, '/h/A.md')).toBe(false);
    expect(paths()).toEqual(['/h/A.md']);
    expect(error).toHaveBeenCalledWith('Close tab failed:', expect.any(Error));
  });
});
