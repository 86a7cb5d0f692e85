import { describe, expect, it } from 'vitest';
import { makeTab } from '../documents/documents';
import { reduce, RECENT_LIMIT, type WorkspaceState } from './store';
import { DEFAULT_TYPOGRAPHY } from './types';

function state(over: Partial<WorkspaceState> = {}): WorkspaceState {
  return {
    theme: 'paper',
    lang: 'zh',
    fileTree: null,
    rootPath: null,
    tabs: [],
    activeTab: null,
    sidebarOpen: true,
    sidebarWidth: 240,
    editing: false,
    focusMode: false,
    reviewMode: false,
    baseline: null,
    typo: DEFAULT_TYPOGRAPHY,
    globalSearchOpen: false,
    shortcutHelpOpen: false,
    settingsOpen: false,
    collapsedDirs: new Set(),
    recentFiles: [],
    selfWrittenPaths: new Set(),
    pendingExportPath: null,
    restored: true,
    ...over,
  };
}

const tabs = (...names: string[]) => names.map((n) => makeTab(`/d/${n}.md`, n));
const paths = (s: WorkspaceState) => s.tabs.map((t) => t.name);
const entry = (n: number) => ({ name: `f${n}.md`, path: `/d/f${n}.md`, dir: '/d' });

describe('tabs', () => {
  it('appends a new tab and activates an open one without replacing its text', () => {
    let s = reduce(state(), { type: 'tab/open', tab: makeTab('/d/A.md', 'disk') });
    s = reduce(s, { type: 'tab/edit', path: '/d/A.md', content: 'draft' });
    s = reduce(s, { type: 'tab/open', tab: makeTab('/d/B.md', 'b') });
    s = reduce(s, { type: 'tab/open', tab: makeTab('/d/A.md', 'newer disk') });
    expect(paths(s)).toEqual(['A.md', 'B.md']);
    expect(s.activeTab).toBe('/d/A.md');
    expect(s.tabs[0]).toMatchObject({ content: 'draft', savedContent: 'disk', dirty: true });
  });

  it.each([
    // active, closed → active afterwards
    ['B', 'B', 'C'],
    ['C', 'C', 'B'],
    ['B', 'A', 'B'],
    ['A', 'A', 'B'],
  ])('with A, B, C and %s active, closing %s activates %s', (active, closed, expected) => {
    const s = reduce(state({ tabs: tabs('A', 'B', 'C'), activeTab: `/d/${active}.md` }), { type: 'tab/close', path: `/d/${closed}.md` });
    expect(s.activeTab).toBe(`/d/${expected}.md`);
    expect(s.tabs).toHaveLength(2);
  });

  it('closing the only tab leaves none active; closing an unknown path changes nothing', () => {
    const one = state({ tabs: tabs('A'), activeTab: '/d/A.md' });
    expect(reduce(one, { type: 'tab/close', path: '/d/A.md' })).toMatchObject({ tabs: [], activeTab: null });
    expect(reduce(one, { type: 'tab/close', path: '/d/Z.md' })).toBe(one);
  });

  it('updates found by path do nothing once the tab is gone', () => {
    const s = state({ tabs: tabs('A') });
    expect(reduce(s, { type: 'tab/update', path: '/d/B.md', patch: { conflict: true } }).tabs).toBe(s.tabs);
    expect(reduce(s, { type: 'tab/edit', path: '/d/A.md', content: 'A' }).tabs[0]!.dirty).toBe(false);
  });
});

describe('recent list', () => {
  it('puts an entry first without a duplicate and keeps 20', () => {
    let s = state();
    for (let i = 1; i <= 21; i++) s = reduce(s, { type: 'recent/add', entry: entry(i) });
    expect(s.recentFiles).toHaveLength(RECENT_LIMIT);
    expect(s.recentFiles.map((e) => e.path)).not.toContain('/d/f1.md');
    s = reduce(s, { type: 'recent/add', entry: { ...entry(10), extra: 'dropped' } as never });
    expect(s.recentFiles[0]).toEqual(entry(10));
    expect(s.recentFiles.filter((e) => e.path === '/d/f10.md')).toHaveLength(1);
    expect(s.recentFiles).toHaveLength(RECENT_LIMIT);
  });
});

describe('restore/done', () => {
  it('takes the stored active path when it was loaded, else the first loaded tab', () => {
    const base = state({ restored: false });
    expect(reduce(base, { type: 'restore/done', tabs: tabs('A', 'B'), activePath: '/d/B.md' }).activeTab).toBe('/d/B.md');
    expect(reduce(base, { type: 'restore/done', tabs: tabs('B'), activePath: '/d/A.md' }).activeTab).toBe('/d/B.md');
    expect(reduce(base, { type: 'restore/done', tabs: [], activePath: '/d/A.md' })).toMatchObject({ activeTab: null, restored: true });
  });

  it('keeps documents opened while restoring after the restored tabs, the last of them active', () => {
    const meanwhile = state({ restored: false, tabs: tabs('X', 'B'), activeTab: '/d/X.md' });
    const s = reduce(meanwhile, { type: 'restore/done', tabs: tabs('A', 'B'), activePath: '/d/A.md' });
    expect(paths(s)).toEqual(['A.md', 'B.md', 'X.md']);
    expect(s.activeTab).toBe('/d/X.md');
  });
});

describe('folder and modes', () => {
  it('drops a walk result for a root that changed meanwhile', () => {
    const tree = { type: 'dir' as const, name: 'old', path: '/old', children: [] };
    const s = state({ rootPath: '/new' });
    expect(reduce(s, { type: 'folder/tree', rootPath: '/old', tree })).toBe(s);
  });

  it('cycles themes and toggles the language', () => {
    expect(reduce(state({ theme: 'dark' }), { type: 'theme/next' }).theme).toBe('paper');
    expect(reduce(state({ theme: 'bogus' }), { type: 'theme/next' }).theme).toBe('paper');
    expect(reduce(state({ lang: 'fr' }), { type: 'lang/toggle' }).lang).toBe('zh');
    expect(reduce(state({ lang: 'zh' }), { type: 'lang/toggle' }).lang).toBe('en');
  });
});

describe('tab/open placement', () => {
  const t = (p: string) => makeTab(p, '');
  const three = { tabs: [t('/a.md'), t('/b.md'), t('/c.md')], activeTab: '/b.md' };
  it.each([
    ['at the end', {}, three, ['/a.md', '/b.md', '/c.md', '/n.md'], '/n.md'],
    ['after the active tab', { afterActive: true }, three, ['/a.md', '/b.md', '/n.md', '/c.md'], '/n.md'],
    ['in the background', { afterActive: true, background: true }, three, ['/a.md', '/b.md', '/n.md', '/c.md'], '/b.md'],
    ['in the background with no tab active', { background: true }, { tabs: [], activeTab: null }, ['/n.md'], '/n.md'],
  ])('%s', (_, options, start, tabs, active) => {
    const next = reduce(state(start), { type: 'tab/open', tab: t('/n.md'), ...options });
    expect(next.tabs.map((x) => x.path)).toEqual(tabs);
    expect(next.activeTab).toBe(active);
  });

  it('leaves an open tab in place, activating it unless in the background', () => {
    const s = state(three);
    expect(reduce(s, { type: 'tab/open', tab: t('/c.md'), afterActive: true }).tabs).toBe(s.tabs);
    expect(reduce(s, { type: 'tab/open', tab: t('/c.md'), afterActive: true }).activeTab).toBe('/c.md');
    expect(reduce(s, { type: 'tab/open', tab: t('/c.md'), background: true }).activeTab).toBe('/b.md');
  });
});
