// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeFs } from '../testing/fakeFs';

const bridge = vi.hoisted(() => ({
  readTextFile: vi.fn(),
  readFile: vi.fn(),
  readDir: vi.fn(),
  setWindowTitle: vi.fn(),
  invoke: vi.fn(),
}));
vi.mock('../../bridge/services', async (original) => ({ ...(await original<object>()), ...bridge }));
vi.mock('../../bridge/ipc', () => ({ invoke: bridge.invoke }));

import { initialState, keepWindowTitle, persistChanges } from './persistence';
import { restoreSession } from './restore';
import { KEYS } from './storage';
import { WorkspaceStore } from './store';
import { makeTab } from '../documents/documents';

let fs: FakeFs;
beforeEach(() => {
  localStorage.clear();
  vi.resetAllMocks();
  fs = new FakeFs({ '/h/A.md': 'a', '/h/B.md': 'b', '/h/notes/C.md': 'c' });
  bridge.readTextFile.mockImplementation(fs.readTextFile);
  bridge.readDir.mockImplementation(fs.readDir);
  bridge.setWindowTitle.mockResolvedValue(null);
});

const storeTabs = (...paths: string[]) =>
  localStorage.setItem(KEYS.tabs, JSON.stringify(paths.map((path) => ({ name: 'stale', path, dir: '/stale' }))));

function boot() {
  const { state, session } = initialState();
  const store = new WorkspaceStore(state);
  store.subscribe(persistChanges);
  return { store, session };
}

describe('stored settings', () => {
  it.each([
    // key, stored value, field, expected
    [KEYS.theme, null, 'theme', 'paper'],
    [KEYS.theme, 'light', 'theme', 'paper'],
    [KEYS.theme, 'mint', 'theme', 'mint'],
    [KEYS.lang, '', 'lang', 'zh'],
    [KEYS.lang, 'en', 'lang', 'en'],
    [KEYS.sidebarOpen, null, 'sidebarOpen', true],
    [KEYS.sidebarOpen, 'yes', 'sidebarOpen', false],
    [KEYS.sidebarWidth, '', 'sidebarWidth', 240],
    [KEYS.sidebarWidth, 'wide', 'sidebarWidth', 240],
    [KEYS.sidebarWidth, '1000', 'sidebarWidth', 1000],
    [KEYS.typo, '{"fontSize":18}', 'typo', { fontSize: 18, lineHeight: 1.85, blockSpacing: 1 }],
    [KEYS.typo, '{"fontSize":', 'typo', { fontSize: 16, lineHeight: 1.85, blockSpacing: 1 }],
    [KEYS.typo, '[1,2]', 'typo', { fontSize: 16, lineHeight: 1.85, blockSpacing: 1 }],
    [KEYS.recentFiles, 'not json', 'recentFiles', []],
    [KEYS.recentFiles, '{"path":"/a.md"}', 'recentFiles', []],
    [KEYS.recentFiles, '[null, 3, {"path":"/h/A.md","name":"A.md","dir":"/h"}]', 'recentFiles', [{ name: 'A.md', path: '/h/A.md', dir: '/h' }]],
  ])('%s = %j gives %s %j', (key, value, field, expected) => {
    if (value !== null) localStorage.setItem(key, value);
    expect(initialState().state[field as 'theme']).toEqual(expected);
  });

  it('falls back when storage cannot be read at all', () => {
    const spy = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const { state, session } = initialState();
    expect([state.theme, state.lang, state.recentFiles, session.tabPaths]).toEqual(['paper', 'zh', [], []]);
    spy.mockRestore();
  });
});

describe('restore at start', () => {
  it('skips a stored tab whose file is gone and activates the stored active one', async () => {
    storeTabs('/h/A.md', '/h/gone.md', '/h/B.md');
    localStorage.setItem(KEYS.activeTab, '/h/B.md');
    const { store, session } = boot();
    await restoreSession(store, session);
    const { tabs, activeTab, recentFiles } = store.getState();
    expect(tabs).toEqual([makeTab('/h/A.md', 'a'), makeTab('/h/B.md', 'b')]);
    expect(activeTab).toBe('/h/B.md');
    expect(recentFiles).toEqual([]);
    expect(JSON.parse(localStorage.getItem(KEYS.tabs)!)).toEqual([
      { name: 'A.md', path: '/h/A.md', dir: '/h' },
      { name: 'B.md', path: '/h/B.md', dir: '/h' },
    ]);
  });

  it('puts kept drafts into the tabs they belong to before the tabs appear', async () => {
    storeTabs('/h/A.md', '/h/B.md');
    const { store, session } = boot();
    const seen: boolean[] = [];
    store.subscribe((next) => seen.push(next.tabs.some((t) => t.path === '/h/A.md' && !t.dirty)));
    await restoreSession(store, session, new Map([['/h/A.md', 'a draft'], ['/h/B.md', 'b']]));
    expect(store.getState().tabs.map((t) => [t.path, t.content, t.dirty])).toEqual([
      ['/h/A.md', 'a draft', true],
      ['/h/B.md', 'b', false], // a draft equal to the file is nothing to recover
    ]);
    expect(seen).not.toContain(true); // A never showed its file's text first
  });

  it('activates the first loaded tab when the stored active one did not load', async () => {
    storeTabs('/h/A.md', '/h/B.md');
    localStorage.setItem(KEYS.activeTab, '/h/gone.md');
    const { store, session } = boot();
    await restoreSession(store, session);
    expect(store.getState().activeTab).toBe('/h/A.md');
    expect(localStorage.getItem(KEYS.activeTab)).toBe('/h/A.md');
  });

  it('ignores a malformed stored tab list', async () => {
    localStorage.setItem(KEYS.tabs, '{oops');
    localStorage.setItem(KEYS.activeTab, '/h/A.md');
    const { store, session } = boot();
    await restoreSession(store, session);
    expect(store.getState()).toMatchObject({ tabs: [], activeTab: null, restored: true });
  });

  it('writes no tab keys before the stored ones are taken in, and keeps what opens meanwhile', async () => {
    storeTabs('/h/A.md', '/h/B.md');
    localStorage.setItem(KEYS.activeTab, '/h/A.md');
    localStorage.setItem(KEYS.rootPath, '/h/notes');
    const { store, session } = boot();
    let release: (() => void) | undefined;
    bridge.readDir.mockImplementationOnce(async (path: string) => {
      await new Promise<void>((resolve) => (release = resolve));
      return fs.readDir(path);
    });
    const restoring = restoreSession(store, session);
    // A document handed over while the folder is still being walked.
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/notes/C.md', 'c') });
    expect(localStorage.getItem(KEYS.activeTab)).toBe('/h/A.md');
    expect(JSON.parse(localStorage.getItem(KEYS.tabs)!).map((t: { path: string }) => t.path)).toEqual(['/h/A.md', '/h/B.md']);
    // The walk may first ask for every listing at once; wait until it lists the folder.
    await vi.waitUntil(() => release !== undefined);
    release!();
    await restoring;
    const state = store.getState();
    expect(state.fileTree?.children.map((c) => c.name)).toEqual(['C.md']);
    expect(state.tabs.map((t) => t.path)).toEqual(['/h/A.md', '/h/B.md', '/h/notes/C.md']);
    expect(state.activeTab).toBe('/h/notes/C.md');
    expect(localStorage.getItem(KEYS.activeTab)).toBe('/h/notes/C.md');
  });

  it('keeps a stored folder that can no longer be listed as an empty root', async () => {
    localStorage.setItem(KEYS.rootPath, '/h/vanished');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { store, session } = boot();
    await restoreSession(store, session);
    expect(store.getState().fileTree).toEqual({ type: 'dir', name: 'vanished', path: '/h/vanished', children: [] });
    warn.mockRestore();
  });
});

describe('persistence and title', () => {
  it('writes each setting when it changes and removes cleared ones', async () => {
    const { store, session } = boot();
    await restoreSession(store, session);
    store.dispatch({ type: 'folder/open', rootPath: '/h', tree: null });
    store.dispatch({ type: 'recent/add', entry: { name: 'A.md', path: '/h/A.md', dir: '/h' } });
    store.dispatch({ type: 'sidebar/width', width: 300, commit: false });
    expect(localStorage.getItem(KEYS.sidebarWidth)).toBeNull();
    store.dispatch({ type: 'sidebar/width', width: 310, commit: true });
    store.dispatch({ type: 'theme/next' });
    expect([KEYS.rootPath, KEYS.sidebarWidth, KEYS.theme].map((k) => localStorage.getItem(k))).toEqual(['/h', '310', 'light']);
    store.dispatch({ type: 'folder/close' });
    store.dispatch({ type: 'recent/clear' });
    expect([localStorage.getItem(KEYS.rootPath), localStorage.getItem(KEYS.recentFiles)]).toEqual([null, null]);
  });

  it('shows the active document’s display name, or the product name', async () => {
    const { store } = boot();
    keepWindowTitle(store);
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/report.final.md', '') });
    expect(document.title).toBe('report.final');
    store.dispatch({ type: 'tab/close', path: '/h/report.final.md' });
    expect(document.title).toBe('Quillora');
    expect(bridge.setWindowTitle.mock.calls.map(([t]) => t)).toEqual(['Quillora', 'report.final', 'Quillora']);
  });
});
