// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeFs } from '../testing/fakeFs';

const bridge = vi.hoisted(() => ({
  readTextFile: vi.fn(),
  readFile: vi.fn(),
  exists: vi.fn(),
  stat: vi.fn(),
  openPath: vi.fn(),
  invoke: vi.fn(),
  listeners: new Map<string, (e: { payload: unknown }) => void>(),
}));
vi.mock('../../bridge/services', async (original) => ({ ...(await original<object>()), ...bridge }));
vi.mock('../../bridge/ipc', () => ({
  invoke: bridge.invoke,
  listen: (event: string, cb: (e: { payload: unknown }) => void) => {
    bridge.listeners.set(event, cb);
    return () => bridge.listeners.delete(event);
  },
}));

import { makeTab } from './documents';
import { createNavigator, installHistoryKeys, type Navigator } from './navigation';
import { notices } from '../notices/notices';
import { initialState } from '../state/persistence';
import { WorkspaceStore } from '../state/store';

const REFUSAL = 'Access denied: /etc/x.md is outside the allowed folders';
let fs: FakeFs;
let store: WorkspaceStore;
let nav: Navigator;
/** What the shown view reports as its position (the test moves it). */
let shown: { path: string; top: number } | null;

const tabs = () => store.getState().tabs.map((t) => t.path);
const active = () => store.getState().activeTab;
const shownNotices = () => notices.list().map((n) => [n.kind, n.text]);

beforeEach(() => {
  localStorage.clear();
  vi.resetAllMocks();
  notices.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  fs = new FakeFs({ '/h/d/a.md': '# A', '/h/d/b.md': '# B', '/h/d/c.md': '# C', '/h/d/report.pdf': '%PDF', '/h/d/bad.md': '' });
  bridge.readTextFile.mockImplementation(async (path: string) => {
    if (path === '/h/d/bad.md') throw new Error('Invalid UTF-8');
    return fs.readTextFile(path);
  });
  bridge.exists.mockImplementation(async (path: string) => {
    if (path.startsWith('/etc/')) throw new Error(`Access denied: ${path} is outside the allowed folders`);
    return fs.exists(path);
  });
  bridge.stat.mockImplementation(async (path: string) => ({ isFile: fs.files.has(path), isDirectory: fs.dirs.has(path) }));
  bridge.openPath.mockResolvedValue(null);
  store = new WorkspaceStore({ ...initialState().state, restored: true });
  for (const p of ['/h/d/a.md', '/h/d/c.md']) store.dispatch({ type: 'tab/open', tab: makeTab(p, '') });
  store.dispatch({ type: 'tab/activate', path: '/h/d/a.md' });
  nav = createNavigator(store);
  shown = { path: '/h/d/a.md', top: 120 };
  nav.showPosition(() => shown);
});

const from = () => shown!;

describe('following a link', () => {
  it('opens the document after the active tab at its fragment, and goes back and forward', async () => {
    await nav.follow('/h/d/b.md', 'usage', { background: false, from: from() });
    expect(tabs()).toEqual(['/h/d/a.md', '/h/d/b.md', '/h/d/c.md']);
    expect(active()).toBe('/h/d/b.md');
    expect(nav.takeArrival('/h/d/b.md')).toEqual({ fragment: 'usage' });
    expect(nav.takeArrival('/h/d/b.md')).toBeNull();

    shown = { path: '/h/d/b.md', top: 40 };
    await nav.back();
    expect(active()).toBe('/h/d/a.md');
    expect(nav.takeArrival('/h/d/a.md')).toEqual({ top: 120 });

    shown = { path: '/h/d/a.md', top: 120 };
    await nav.forward();
    expect(active()).toBe('/h/d/b.md');
    expect(nav.takeArrival('/h/d/b.md')).toEqual({ top: 40 });
    expect(nav.history.canGoForward).toBe(false);
  });

  it('opens a Ctrl+clicked document in the background, keeping its fragment for when it is shown', async () => {
    await nav.follow('/h/d/b.md', 'usage', { background: true, from: from() });
    expect(tabs()).toEqual(['/h/d/a.md', '/h/d/b.md', '/h/d/c.md']);
    expect(active()).toBe('/h/d/a.md');
    expect(nav.history.canGoBack).toBe(false);
    expect(nav.takeArrival('/h/d/b.md')).toEqual({ fragment: 'usage' });
  });

  it('activates an open tab, and scrolls the shown document itself for a link into it', async () => {
    const arrived = vi.fn();
    nav.onArrival(arrived);
    await nav.follow('/h/d/c.md', null, { background: false, from: from() });
    expect(tabs()).toEqual(['/h/d/a.md', '/h/d/c.md']);
    expect(active()).toBe('/h/d/c.md');
    expect(bridge.exists).not.toHaveBeenCalled();

    shown = { path: '/h/d/c.md', top: 300 };
    await nav.follow('/h/d/c.md', 'end', { background: false, from: from() });
    expect(arrived).toHaveBeenCalled();
    expect(nav.takeArrival('/h/d/c.md')).toEqual({ fragment: 'end' });
    await nav.back();
    expect(nav.takeArrival('/h/d/c.md')).toEqual({ top: 300 });
  });

  it.each([
    ['a missing file', '/h/d/gone.md', [['error', 'File not found: /h/d/gone.md']]],
    ['a place outside the allowed folders', '/etc/x.md', [['error', REFUSAL]]],
    ['a folder', '/h/d', []],
    ['an unreadable document', '/h/d/bad.md', [['error', 'Could not open /h/d/bad.md: Invalid UTF-8']]],
  ])('refuses %s and opens nothing', async (_, path, expected) => {
    await nav.follow(path, null, { background: false, from: from() });
    expect(tabs()).toEqual(['/h/d/a.md', '/h/d/c.md']);
    expect(active()).toBe('/h/d/a.md');
    expect(shownNotices()).toEqual(expected);
    expect(nav.history.canGoBack).toBe(false);
    expect(bridge.openPath).not.toHaveBeenCalled();
  });

  it('offers another kind of file to the default application, which opens it only when asked', async () => {
    await nav.follow('/h/d/report.pdf', null, { background: false, from: from() });
    expect(tabs()).toEqual(['/h/d/a.md', '/h/d/c.md']);
    const [offer] = notices.list();
    expect(offer!.text).toContain('report.pdf');
    expect(bridge.openPath).not.toHaveBeenCalled();
    offer!.action!.run();
    expect(bridge.openPath).toHaveBeenCalledWith('/h/d/report.pdf');
  });

  it('opens a closed document again when going back to it', async () => {
    await nav.follow('/h/d/b.md', null, { background: false, from: from() });
    store.dispatch({ type: 'tab/close', path: '/h/d/a.md' });
    shown = { path: '/h/d/b.md', top: 0 };
    await nav.back();
    expect(active()).toBe('/h/d/a.md');
    expect(tabs()).toEqual(['/h/d/b.md', '/h/d/a.md', '/h/d/c.md']);
  });
});

describe('history keys', () => {
  it('goes back with Alt+Left and the back button, forward with Alt+Right and the forward button, not while typing', () => {
    const fake = { back: vi.fn(async () => undefined), forward: vi.fn(async () => undefined) } as unknown as Navigator;
    const stop = installHistoryKeys(fake);
    const field = document.createElement('textarea');
    document.body.append(field);
    const key = (target: EventTarget, init: KeyboardEventInit) =>
      target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
    key(document.body, { key: 'ArrowLeft', altKey: true });
    key(document.body, { key: 'ArrowRight', altKey: true });
    key(document.body, { key: 'ArrowLeft', altKey: true, ctrlKey: true });
    key(document.body, { key: 'ArrowLeft' });
    key(field, { key: 'ArrowLeft', altKey: true });
    const fromWindow = bridge.listeners.get('history-navigate')!;
    fromWindow({ payload: 'back' });
    fromWindow({ payload: 'forward' });
    fromWindow({ payload: 'sideways' });
    stop();
    expect(bridge.listeners.has('history-navigate')).toBe(false);
    key(document.body, { key: 'ArrowLeft', altKey: true });
    expect(fake.back).toHaveBeenCalledTimes(2);
    expect(fake.forward).toHaveBeenCalledTimes(2);
    field.remove();
  });
});
