import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { WatchEvent } from '../../bridge/services';

const bridge = vi.hoisted(() => ({
  readTextFile: vi.fn(),
  readFile: vi.fn(),
  writeTextFile: vi.fn(),
  watch: vi.fn(),
  invoke: vi.fn(),
}));
vi.mock('../../bridge/services', async (original) => ({ ...(await original<object>()), ...bridge }));
vi.mock('../../bridge/ipc', () => ({ invoke: bridge.invoke }));

import { makeTab } from '../documents/documents';
import { initialState } from '../state/persistence';
import { WorkspaceStore } from '../state/store';
import { startFileWatches } from './fileWatches';

interface Watch {
  path: string;
  options: unknown;
  notify: (events: WatchEvent[]) => void;
  closed: boolean;
}
let watches: Watch[];
let store: WorkspaceStore;
const open = () => watches.filter((w) => !w.closed).map((w) => w.path);
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  vi.resetAllMocks();
  watches = [];
  bridge.watch.mockImplementation(async (path: string, notify: Watch['notify'], options: unknown) => {
    if (path.includes('denied')) throw new Error('Permission denied');
    const w: Watch = { path, options, notify, closed: false };
    watches.push(w);
    return () => {
      w.closed = true;
    };
  });
  store = new WorkspaceStore({ ...initialState().state, restored: true });
});

describe('file watches', () => {
  it('watch each open file, rebuilt when the tab list changes, none with no tab', async () => {
    const stop = startFileWatches(store);
    await flush();
    expect(bridge.watch).not.toHaveBeenCalled();
    store.dispatch({ type: 'tab/open', tab: makeTab('/a.md', 'a') });
    store.dispatch({ type: 'tab/open', tab: makeTab('/b.md', 'b') });
    await flush();
    expect(open()).toEqual(['/a.md', '/b.md']);
    expect(watches[0]!.options).toEqual({ recursive: false, delayMs: 2000 });

    // Activating or editing does not touch the watches.
    const before = watches.length;
    store.dispatch({ type: 'tab/activate', path: '/a.md' });
    store.dispatch({ type: 'tab/edit', path: '/a.md', content: 'x' });
    await flush();
    expect(watches.length).toBe(before);

    store.dispatch({ type: 'tab/close', path: '/a.md' });
    await flush();
    expect(open()).toEqual(['/b.md']);
    stop();
    expect(open()).toEqual([]);
  });

  it('a watch that cannot be set up is reported and the others still run', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    startFileWatches(store);
    for (const p of ['/denied/a.md', '/b.md']) store.dispatch({ type: 'tab/open', tab: makeTab(p, '') });
    await flush();
    expect(error).toHaveBeenCalledWith('Watch failed for', '/denied/a.md', expect.any(Error));
    expect(open()).toEqual(['/b.md']);
  });

  it.each([
    ['modify', true],
    ['any', true],
    [{ modify: { kind: 'data' } }, true],
    ['remove', false],
    [{ rename: {} }, false],
    ['create', false],
  ] as const)('reloads on a %j notification: %s', async (type, reloads) => {
    bridge.readTextFile.mockResolvedValue('from disk');
    startFileWatches(store);
    store.dispatch({ type: 'tab/open', tab: makeTab('/a.md', 'a') });
    await flush();
    watches[0]!.notify([{ type: type as WatchEvent['type'], paths: ['/a.md'] }]);
    await flush();
    expect(store.tab('/a.md')!.content).toBe(reloads ? 'from disk' : 'a');
  });
});
