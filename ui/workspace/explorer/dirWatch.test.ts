import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WatchEvent } from '../../bridge/services';
import { FakeFs } from '../testing/fakeFs';

const bridge = vi.hoisted(() => ({
  readTextFile: vi.fn(),
  readFile: vi.fn(),
  readDir: vi.fn(),
  exists: vi.fn(),
  watch: vi.fn(),
  invoke: vi.fn(),
}));
vi.mock('../../bridge/services', async (original) => ({ ...(await original<object>()), ...bridge }));
vi.mock('../../bridge/ipc', () => ({ invoke: bridge.invoke }));

import { makeTab } from '../documents/documents';
import { initialState } from '../state/persistence';
import { scanDir } from './scanDir';
import { WorkspaceStore } from '../state/store';
import type { DirNode } from '../state/types';
import { closeVanishedTabs, startDirWatch } from './dirWatch';

const ROOT = '/h/proj';
let fs: FakeFs;
let store: WorkspaceStore;
const paths = () => store.getState().tabs.map((t) => t.path);

beforeEach(() => {
  vi.resetAllMocks();
  fs = new FakeFs({
    [`${ROOT}/a.md`]: 'a',
    [`${ROOT}/notes/b.md`]: 'b',
    [`${ROOT}/.hidden/h.md`]: 'h',
    '/h/outside.md': 'o',
  });
  bridge.readDir.mockImplementation(fs.readDir);
  bridge.exists.mockImplementation(fs.exists);
  store = new WorkspaceStore({ ...initialState().state, restored: true });
});

describe('tabs of files gone from the tree', () => {
  function openAll(specs: [path: string, edit?: 'dirty' | 'conflict'][]) {
    for (const [path, edit] of specs) {
      store.dispatch({ type: 'tab/open', tab: makeTab(path, 'x') });
      if (edit) store.dispatch({ type: 'tab/edit', path, content: 'draft' });
      if (edit === 'conflict') store.dispatch({ type: 'tab/update', path, patch: { conflict: true } });
    }
  }

  it('closes only clean tabs under the root whose file no longer exists', async () => {
    openAll([
      [`${ROOT}/gone-clean.md`],
      [`${ROOT}/gone-dirty.md`, 'dirty'],
      [`${ROOT}/gone-conflict.md`, 'conflict'],
      [`${ROOT}/.hidden/h.md`], // exists, but the tree leaves hidden folders out
      [`${ROOT}/a.md`],
      ['/h/elsewhere-gone.md'], // outside the root
      [`${ROOT}-sibling/gone.md`], // shares the root's name as a prefix only
    ]);
    const { root } = await scanDir(ROOT);
    await closeVanishedTabs(store, ROOT, root);
    expect(paths()).toEqual([
      `${ROOT}/gone-dirty.md`,
      `${ROOT}/gone-conflict.md`,
      `${ROOT}/.hidden/h.md`,
      `${ROOT}/a.md`,
      '/h/elsewhere-gone.md',
      `${ROOT}-sibling/gone.md`,
    ]);
  });

  it('an active tab that is closed gives way to the first remaining tab', async () => {
    openAll([[`${ROOT}/a.md`], [`${ROOT}/notes/b.md`], [`${ROOT}/gone.md`], ['/h/outside.md']]);
    store.dispatch({ type: 'tab/activate', path: `${ROOT}/gone.md` });
    await closeVanishedTabs(store, ROOT, (await scanDir(ROOT)).root);
    expect(store.getState().activeTab).toBe(`${ROOT}/a.md`);
  });

  it('keeps a tab whose existence cannot be checked, and one edited while the check ran', async () => {
    openAll([[`${ROOT}/unknown.md`], [`${ROOT}/typed-meanwhile.md`]]);
    bridge.exists.mockImplementation(async (path: string) => {
      if (path.includes('unknown')) throw new Error('Path not allowed');
      store.dispatch({ type: 'tab/edit', path, content: 'typed' });
      return false;
    });
    await closeVanishedTabs(store, ROOT, (await scanDir(ROOT)).root);
    expect(paths()).toEqual([`${ROOT}/unknown.md`, `${ROOT}/typed-meanwhile.md`]);
  });
});

describe('directory watch', () => {
  let notify: (events: WatchEvent[]) => void;
  let closed: boolean;

  beforeEach(() => {
    vi.useFakeTimers();
    closed = false;
    bridge.watch.mockImplementation(async (_path: string, cb: typeof notify) => {
      notify = cb;
      return () => {
        closed = true;
      };
    });
  });
  afterEach(() => vi.useRealTimers());

  async function openRoot() {
    store.dispatch({ type: 'folder/open', rootPath: ROOT, tree: (await scanDir(ROOT)).root });
    const stop = startDirWatch(store);
    await vi.advanceTimersByTimeAsync(0);
    return stop;
  }
  const treeFiles = () => {
    const out: string[] = [];
    const walk = (n: DirNode) => n.children.forEach((c) => (c.type === 'dir' ? walk(c) : out.push(c.path)));
    walk(store.getState().fileTree!);
    return out;
  };

  it('watches the root recursively and walks it again 400 ms after a structural change, keeping collapsed folders', async () => {
    await openRoot();
    expect(bridge.watch).toHaveBeenCalledWith(ROOT, expect.any(Function), { recursive: true, delayMs: 2000 });
    store.dispatch({ type: 'folder/toggleCollapsed', path: `${ROOT}/notes` });
    fs.write(`${ROOT}/new.md`, '');
    notify([{ type: { create: { kind: 'file' } }, paths: [`${ROOT}/new.md`] }]);
    await vi.advanceTimersByTimeAsync(399);
    expect(treeFiles()).not.toContain(`${ROOT}/new.md`);
    await vi.advanceTimersByTimeAsync(1);
    expect(treeFiles()).toContain(`${ROOT}/new.md`);
    expect(store.getState().collapsedDirs).toEqual(new Set([`${ROOT}/notes`]));
  });

  it('starts watching once the first walk has given the tree, then walks once to catch up', async () => {
    const stop = startDirWatch(store);
    store.dispatch({ type: 'folder/open', rootPath: ROOT, tree: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.watch).not.toHaveBeenCalled();
    store.dispatch({ type: 'folder/tree', rootPath: ROOT, tree: (await scanDir(ROOT)).root });
    // Created after the first walk listed the folder and before the watch was in place.
    fs.write(`${ROOT}/between.md`, '');
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.watch).toHaveBeenCalledTimes(1);
    expect(treeFiles()).toContain(`${ROOT}/between.md`);
    // Reopening the same folder keeps the watch; another folder replaces it.
    store.dispatch({ type: 'folder/open', rootPath: ROOT, tree: null });
    expect(closed).toBe(false);
    store.dispatch({ type: 'folder/open', rootPath: '/elsewhere', tree: null });
    expect(closed).toBe(true);
    stop();
  });

  it('ignores content changes and folds a burst into one walk', async () => {
    await openRoot();
    const walks = () => bridge.readDir.mock.calls.filter(([p]) => p === ROOT).length;
    const before = walks();
    notify([{ type: 'modify', paths: [`${ROOT}/a.md`] }]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(walks()).toBe(before);
    for (const kind of ['create', 'remove', 'rename'] as const) {
      notify([{ type: kind, paths: [] }]);
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(400);
    expect(walks()).toBe(before + 1);
  });

  it('only the newest of overlapping walks applies its result', async () => {
    await openRoot();
    let releaseFirst!: () => void;
    const firstWalk = new Promise<void>((r) => (releaseFirst = r));
    let calls = 0;
    bridge.readDir.mockImplementation(async (path: string) => {
      if (path === ROOT && ++calls === 1) await firstWalk;
      return fs.readDir(path);
    });
    fs.write(`${ROOT}/one.md`, '');
    notify([{ type: 'create', paths: [] }]);
    await vi.advanceTimersByTimeAsync(400); // first walk starts and hangs
    fs.write(`${ROOT}/two.md`, '');
    notify([{ type: 'create', paths: [] }]);
    await vi.advanceTimersByTimeAsync(400); // second walk completes
    expect(treeFiles()).toContain(`${ROOT}/two.md`);
    fs.files.delete(`${ROOT}/two.md`);
    releaseFirst(); // the older walk, now seeing no two.md, must not win
    await vi.advanceTimersByTimeAsync(0);
    expect(treeFiles()).toContain(`${ROOT}/two.md`);
  });

  it('closing the folder stops the watch and cancels a pending walk', async () => {
    await openRoot();
    notify([{ type: 'remove', paths: [] }]);
    store.dispatch({ type: 'folder/close' });
    expect(closed).toBe(true);
    const calls = bridge.readDir.mock.calls.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.readDir.mock.calls.length).toBe(calls);
    expect(store.getState().fileTree).toBeNull();
  });

  it('a watch that cannot be set up is reported and the tree stays', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    bridge.watch.mockRejectedValue(new Error('Too many watches'));
    await openRoot();
    expect(error).toHaveBeenCalledWith('Directory watch failed:', expect.any(Error));
    expect(treeFiles()).toEqual([`${ROOT}/notes/b.md`, `${ROOT}/a.md`]);
  });
});
