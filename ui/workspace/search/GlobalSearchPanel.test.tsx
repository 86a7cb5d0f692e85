// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({ searchFiles: vi.fn(), invoke: vi.fn(), readTextFile: vi.fn(), readFile: vi.fn() }));
vi.mock('../../bridge/services', () => bridge);
vi.mock('../../bridge/ipc', () => ({ invoke: bridge.invoke }));

import type { SearchReply } from '../../bridge/services';
import { WorkspaceProvider } from '../state/context';
import { initialState } from '../state/persistence';
import { WorkspaceStore } from '../state/store';
import type { DirNode } from '../state/types';
import { FIRST_RESULTS, GlobalSearchPanel, RESULTS_PER_FRAME } from './GlobalSearchPanel';
import { SEARCH_DELAY_MS } from './globalSearch';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const TREE: DirNode = { type: 'dir', name: 'p', path: '/h/p', children: [{ type: 'file', name: 'a.md', path: '/h/p/a.md', dir: '/h/p' }] };
let store: WorkspaceStore;
let root: Root;
let host: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
  store = new WorkspaceStore({ ...initialState().state, lang: 'en', restored: true, rootPath: TREE.path, fileTree: TREE });
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() =>
    root.render(
      <WorkspaceProvider store={store}>
        <GlobalSearchPanel />
      </WorkspaceProvider>,
    ),
  );
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

const field = () => host.querySelector<HTMLInputElement>('.gsearch-field');
const status = () => host.querySelector('.gsearch-status')?.textContent ?? null;
const setOpen = (open: boolean) => act(() => store.dispatch({ type: 'overlay/set', overlay: 'globalSearchOpen', open }));
function type(value: string) {
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setValue.call(field(), value);
    field()!.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

it('shows the status of a search, keeps it while closed and focuses the field when opened', async () => {
  let answer: (reply: SearchReply) => void = () => undefined;
  bridge.searchFiles.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
  expect(field()).toBeNull();
  setOpen(true);
  expect(document.activeElement).not.toBe(field());
  await wait(50);
  expect(document.activeElement).toBe(field());
  expect(field()!.placeholder).toBe('Search files and content…');

  type('   ');
  await wait(SEARCH_DELAY_MS);
  expect(status()).toBeNull();
  expect(bridge.searchFiles).not.toHaveBeenCalled();

  type('Zzz');
  await wait(SEARCH_DELAY_MS);
  expect(bridge.searchFiles).toHaveBeenCalledWith(expect.any(String), ['/h/p/a.md'], 'zzz');
  expect(status()).toBe('Searching…');
  await act(async () => answer({ superseded: false, hits: [] }));
  expect(status()).toBe('No results');

  type('A.M');
  await wait(SEARCH_DELAY_MS);
  await act(async () => answer({ superseded: false, hits: [{ index: 0, lines: [{ line: 7, text: 'see a.m. notes' }] }] }));
  const text = (selector: string) => [...host.querySelectorAll(selector)].map((s) => s.textContent);
  const result = () => [...text('.gsearch-result-name'), ...text('.gsearch-result-dir'), ...text('.gsearch-line-no'), ...text('.gsearch-line-text')];
  const shown = ['a', 'h/p', '7', 'see a.m. notes'];
  expect(result()).toEqual(shown);

  act(() => field()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
  expect(store.getState().globalSearchOpen).toBe(false);
  expect(host.querySelector('.gsearch-layer')).toBeNull();
  setOpen(true);
  expect(field()!.value).toBe('A.M');
  expect(result()).toEqual(shown);
});

it('draws a long list of results a screenful first, then the rest frame by frame, in order', async () => {
  const files = Array.from({ length: 150 }, (_, i) => ({ type: 'file' as const, name: `n${i}.md`, path: `/h/p/n${i}.md`, dir: '/h/p' }));
  act(() => store.dispatch({ type: 'folder/tree', rootPath: TREE.path, tree: { ...TREE, children: files } }));
  bridge.searchFiles.mockResolvedValue({ superseded: false, hits: files.map((_, index) => ({ index, lines: [{ line: 1, text: 'hit' }] })) });
  setOpen(true);
  type('hit');
  await wait(SEARCH_DELAY_MS);
  const drawn = () => [...host.querySelectorAll<HTMLElement>('.gsearch-result')].map((r) => r.dataset.path);
  expect(drawn()).toEqual(files.slice(0, FIRST_RESULTS).map((f) => f.path));
  const counts: number[] = [];
  while (drawn().length < files.length && counts.length < 10) {
    await act(() => vi.advanceTimersToNextFrame());
    counts.push(drawn().length);
  }
  expect(counts).toEqual([FIRST_RESULTS + RESULTS_PER_FRAME, FIRST_RESULTS + 2 * RESULTS_PER_FRAME].map((n) => Math.min(n, files.length)));
  expect(drawn()).toEqual(files.map((f) => f.path));
});
