// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTab } from '../documents/documents';
import { WorkspaceProvider } from '../state/context';
import { initialState } from '../state/persistence';
import { WorkspaceStore, type WorkspaceState } from '../state/store';
import { Toolbar } from './Toolbar';
import { TIP_DELAY_MS } from './ToolbarButton';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLDivElement;
let store: WorkspaceStore;

async function mount(over: Partial<WorkspaceState> = {}) {
  store = new WorkspaceStore({ ...initialState().state, lang: 'en', ...over });
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  await act(async () =>
    root.render(
      <WorkspaceProvider store={store}>
        <Toolbar />
      </WorkspaceProvider>,
    ),
  );
}

afterEach(async () => {
  await act(async () => root.unmount());
  container.remove();
  vi.useRealTimers();
});

const buttons = () =>
  [...container.querySelectorAll<HTMLButtonElement>('button')].map((b) => [b.dataset.button, b.getAttribute('aria-label'), b.getAttribute('aria-pressed')]);
const md = makeTab('/d/A.md', '# a');
const docx = makeTab('/d/B.docx', '# b');

describe('toolbar', () => {
  it.each<[string, Partial<WorkspaceState>, (string | null | undefined)[][]]>([
    [
      'no document',
      { sidebarOpen: true },
      [
        ['sidebar', 'Toggle Sidebar Ctrl+\\', 'true'],
        ['search', 'Global search Ctrl+Shift+F', null],
        ['edit', 'Edit Mode', 'false'],
        ['focus', 'Focus Mode F8', 'false'],
        ['settings', 'Settings', null],
      ],
    ],
    [
      'a Markdown document, editing, in review and focus mode',
      { sidebarOpen: false, tabs: [md], activeTab: md.path, editing: true, reviewMode: true, focusMode: true },
      [
        ['sidebar', 'Toggle Sidebar Ctrl+\\', 'false'],
        ['copy-path', 'Copy Path', null],
        ['reveal', 'Show in Files', null],
        ['search', 'Global search Ctrl+Shift+F', null],
        ['edit', 'Read Mode', 'true'],
        ['review', 'Exit Review Ctrl+Shift+D', 'true'],
        ['focus', 'Focus Mode F8', 'true'],
        ['settings', 'Settings', null],
      ],
    ],
    [
      'a converted document: no review button, even in review mode',
      { sidebarOpen: true, tabs: [docx], activeTab: docx.path, reviewMode: true },
      [
        ['sidebar', 'Toggle Sidebar Ctrl+\\', 'true'],
        ['copy-path', 'Copy Path', null],
        ['reveal', 'Show in Files', null],
        ['search', 'Global search Ctrl+Shift+F', null],
        ['edit', 'Edit Mode', 'false'],
        ['focus', 'Focus Mode F8', 'false'],
        ['settings', 'Settings', null],
      ],
    ],
  ])('%s', async (_, state, expected) => {
    await mount(state);
    expect(buttons()).toEqual(expected);
  });

  it('shows the title and the dot of the active tab: conflict before dirty', async () => {
    await mount();
    expect(container.querySelector('.toolbar-title-text')!.textContent).toBe('Quillora');
    const dot = () => container.querySelector('.state-dot')?.className ?? null;
    expect(dot()).toBeNull();
    await act(async () => store.dispatch({ type: 'tab/open', tab: { ...md, dirty: true } }));
    expect([container.querySelector('.toolbar-title-text')!.textContent, dot()]).toEqual(['A', 'state-dot state-dot-dirty']);
    await act(async () => store.dispatch({ type: 'tab/update', path: md.path, patch: { conflict: true } }));
    expect(dot()).toBe('state-dot state-dot-conflict');
  });

  it('search and settings only open their panels; the mode buttons switch', async () => {
    await mount({ globalSearchOpen: true, tabs: [md], activeTab: md.path });
    const click = (name: string) => act(async () => container.querySelector<HTMLButtonElement>(`[data-button=${name}]`)!.click());
    await click('search');
    await click('settings');
    await click('settings');
    await click('focus');
    await click('review');
    await click('sidebar');
    const s = store.getState();
    expect([s.globalSearchOpen, s.settingsOpen, s.focusMode, s.reviewMode, s.sidebarOpen]).toEqual([true, true, true, true, !initialState().state.sidebarOpen]);
  });

  it('shows a tip after the pointer rests on a button and hides it when the pointer leaves', async () => {
    vi.useFakeTimers();
    await mount();
    const focus = container.querySelector<HTMLButtonElement>('[data-button=focus]')!;
    const tip = () => container.querySelector('[role=tooltip]')?.textContent ?? null;
    const pointer = (type: string) => act(async () => void focus.dispatchEvent(new MouseEvent(type, { bubbles: true, relatedTarget: document.body })));
    const pointerOut = () => act(async () => void focus.dispatchEvent(new MouseEvent('pointerout', { bubbles: true, relatedTarget: document.body })));

    await pointer('pointerover');
    await act(async () => void vi.advanceTimersByTime(TIP_DELAY_MS - 1));
    expect(tip()).toBeNull();
    await act(async () => void vi.advanceTimersByTime(1));
    expect(tip()).toBe('Focus Mode F8');
    await pointerOut();
    expect(tip()).toBeNull();

    // Leaving before the delay: no tip later either.
    await pointer('pointerover');
    await act(async () => void vi.advanceTimersByTime(TIP_DELAY_MS / 2));
    await pointerOut();
    await act(async () => void vi.advanceTimersByTime(TIP_DELAY_MS));
    expect(tip()).toBeNull();
  });
});

beforeEach(() => localStorage.clear());
