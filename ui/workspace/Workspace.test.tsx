// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => {
  const listeners = new Map<string, (e: { payload: unknown }) => void>();
  return {
    listeners,
    invoke: vi.fn(async () => [] as unknown),
    listen: vi.fn((event: string, cb: (e: { payload: unknown }) => void) => {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    }),
    readTextFile: vi.fn(async (path: string) => `# ${path}`),
    setWindowTitle: vi.fn(async () => null),
    onDragDropEvent: vi.fn(() => () => undefined),
    // Open tabs watch their files; nothing changes on disk in these tests.
    watch: vi.fn(async () => () => undefined),
    windowReady: vi.fn(async () => null),
    finishQuit: vi.fn(async () => null),
    askQuestion: vi.fn(async () => 'cancel'),
    // No drafts left by an earlier page.
    listDrafts: vi.fn(async () => []),
    putDraft: vi.fn(async () => null),
    removeDraft: vi.fn(async () => null),
  };
});
vi.mock('../bridge/ipc', () => ({ invoke: bridge.invoke, listen: bridge.listen }));
vi.mock('../bridge/services', async (original) => ({
  ...(await original<object>()),
  readTextFile: bridge.readTextFile,
  setWindowTitle: bridge.setWindowTitle,
  onDragDropEvent: bridge.onDragDropEvent,
  watch: bridge.watch,
  windowReady: bridge.windowReady,
  finishQuit: bridge.finishQuit,
  askQuestion: bridge.askQuestion,
  listDrafts: bridge.listDrafts,
  putDraft: bridge.putDraft,
  removeDraft: bridge.removeDraft,
}));
vi.mock('../render/RenderedView', () => ({
  RenderedView: ({ text }: { text: string }) => <div className="rendered-stub">{text}</div>,
}));

import { createWorkspace } from './boot';
import { makeTab } from './documents/documents';
import { Workspace } from './Workspace';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;

async function mount() {
  const workspace = createWorkspace();
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root.render(<Workspace workspace={workspace} />));
  return workspace.store;
}

const $$ = (selector: string) => [...container.querySelectorAll<HTMLElement>(selector)];
const text = (selector: string) => $$(selector).map((e) => e.textContent);

beforeEach(() => {
  localStorage.clear();
  bridge.listeners.clear();
});
afterEach(async () => {
  await act(async () => root.unmount());
  container.remove();
});

describe('workspace root', () => {
  it('shows the welcome screen in Chinese with at most three recent entries', async () => {
    const recent = [1, 2, 3, 4].map((n) => ({ name: `n${n}.md`, path: `/home/u/notes/day/n${n}.md`, dir: '/home/u/notes/day' }));
    localStorage.setItem('quillora-recent-files', JSON.stringify(recent));
    await mount();
    expect(text('.big-button > span')).toEqual(['新建笔记', '打开文件', '打开文件夹']);
    expect(text('.recent-name')).toEqual(['n1', 'n2', 'n3']);
    expect(text('.recent-dir')).toEqual(['notes/day', 'notes/day', 'notes/day']);
  });

  it('shows the tab bar from two tabs on; a click activates, the close button does not', async () => {
    const store = await mount();
    await act(async () => store.dispatch({ type: 'tab/open', tab: makeTab('/d/A.md', 'alpha') }));
    expect($$('.tab-bar')).toHaveLength(0);
    expect(text('.rendered-stub')).toEqual(['alpha']);
    await act(async () => {
      store.dispatch({ type: 'tab/open', tab: makeTab('/d/B.md', 'beta') });
      store.dispatch({ type: 'tab/open', tab: makeTab('/d/C.md', 'gamma') });
      store.dispatch({ type: 'tab/edit', path: '/d/A.md', content: 'alpha draft' });
    });
    expect(text('.tab-name')).toEqual(['A', 'B', 'C']);
    expect($$('.tab')[0]!.querySelector('.state-dot-dirty')).not.toBeNull();

    await act(async () => $$('.tab')[1]!.click());
    expect(store.getState().activeTab).toBe('/d/B.md');
    expect(document.title).toBe('B');

    await act(async () => $$('.tab-close')[0]!.click());
    expect(bridge.askQuestion).toHaveBeenCalledOnce();
    expect(store.getState()).toMatchObject({ activeTab: '/d/B.md' });
    expect(text('.tab-name')).toEqual(['A', 'B', 'C']);
  });

  it('closes the active tab on the menu command and ignores unknown ids', async () => {
    const store = await mount();
    await act(async () => {
      store.dispatch({ type: 'tab/open', tab: makeTab('/d/A.md', 'a') });
      store.dispatch({ type: 'tab/open', tab: makeTab('/d/B.md', 'b') });
      store.dispatch({ type: 'tab/activate', path: '/d/A.md' });
    });
    const menu = bridge.listeners.get('menu-event')!;
    await act(async () => menu({ payload: 'not_a_command' }));
    await act(async () => menu({ payload: 'close_tab' }));
    expect(store.getState()).toMatchObject({ activeTab: '/d/B.md' });
    expect(text('.rendered-stub')).toEqual(['b']);
    await act(async () => menu({ payload: 'close_tab' }));
    expect(text('.welcome-title')).toEqual(['Quillora']);
    expect(document.title).toBe('Quillora');
  });
});
