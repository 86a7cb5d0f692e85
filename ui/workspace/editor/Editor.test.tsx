// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorView } from '@codemirror/view';
import { undo } from '@codemirror/commands';

vi.mock('../../bridge/services', () => ({}));
vi.mock('./saving', () => ({ save: vi.fn() }));

import { WorkspaceProvider, useWorkspaceSelector } from '../state/context';
import { initialState } from '../state/persistence';
import { WorkspaceStore } from '../state/store';
import { makeTab } from '../documents/documents';
import { Editor, textChange } from './Editor';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the change between two texts', () => {
  const apply = (from: string, c: ReturnType<typeof textChange>) => (c ? from.slice(0, c.from) + c.insert + from.slice(c.to) : from);

  // [before, after, expected change]
  it.each([
    ['same', 'same', null],
    ['', 'new', { from: 0, to: 0, insert: 'new' }],
    ['abc', 'aXbc', { from: 1, to: 1, insert: 'X' }],
    ['abcdef', 'abef', { from: 2, to: 4, insert: '' }],
    ['aaa', 'aaaa', { from: 3, to: 3, insert: 'a' }],
    ['# Title\nold line\nend', '# Title\nnew line\nend', { from: 8, to: 11, insert: 'new' }],
    // Two emoji that share their first half: the change covers the whole character.
    ['a\u{1F600}b', 'a\u{1F601}b', { from: 1, to: 3, insert: '\u{1F601}' }],
    ['\u{1F600}', '\u{1F600}\u{1F600}', { from: 2, to: 2, insert: '\u{1F600}' }],
  ])('%j → %j', (from, to, expected) => {
    const change = textChange(from, to);
    expect(change).toEqual(expected);
    expect(apply(from, change)).toBe(to);
  });
});

describe('the editor and the store', () => {
  let root: Root;
  let host: HTMLDivElement;
  let store: WorkspaceStore;

  function ActiveEditor() {
    const tab = useWorkspaceSelector((s) => s.tabs.find((t) => t.path === s.activeTab) ?? null);
    return tab ? <Editor tab={tab} /> : null;
  }
  const view = () => EditorView.findFromDOM(document.querySelector<HTMLElement>('.editor-field')!)!;
  const tab = (path: string) => store.getState().tabs.find((t) => t.path === path)!;
  const type = (text: string) => act(() => view().dispatch(view().state.replaceSelection(text), { userEvent: 'input.type' }));

  beforeEach(async () => {
    store = new WorkspaceStore(initialState().state);
    store.dispatch({ type: 'tab/open', tab: makeTab('/d/b.md', '# B\n') });
    store.dispatch({ type: 'tab/open', tab: makeTab('/d/a.md', '# A\nfirst\n') });
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    await act(async () =>
      root.render(
        <WorkspaceProvider store={store}>
          <ActiveEditor />
        </WorkspaceProvider>,
      ),
    );
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it('takes the focus; every change reaches the tab at once and marks it dirty', () => {
    expect(document.activeElement?.closest('.editor-field')).not.toBeNull();
    act(() => view().dispatch({ selection: { anchor: view().state.doc.length } }));
    type('typed');
    expect(tab('/d/a.md')).toMatchObject({ content: '# A\nfirst\ntyped', dirty: true });
    act(() => undo(view()));
    expect(tab('/d/a.md')).toMatchObject({ content: '# A\nfirst\n', dirty: false });
  });

  it('a text changed from outside shows in the field, keeps the caret and is not undone with the typing', () => {
    act(() => view().dispatch({ selection: { anchor: 4 } }));
    type('x');
    act(() => store.dispatch({ type: 'tab/update', path: '/d/a.md', patch: { content: '# A\nxfirst\nfrom disk\n' } }));
    expect(view().state.doc.toString()).toBe('# A\nxfirst\nfrom disk\n');
    expect(view().state.selection.main.head).toBe(5);
    act(() => undo(view()));
    expect(view().state.doc.toString()).toBe('# A\nfirst\nfrom disk\n');
    expect(tab('/d/a.md').content).toBe('# A\nfirst\nfrom disk\n');
  });

  it('another tab shows its own text from its start, with a history of its own', () => {
    type('typed in a ');
    act(() => store.dispatch({ type: 'tab/activate', path: '/d/b.md' }));
    expect(view().state.doc.toString()).toBe('# B\n');
    expect(view().state.selection.main.head).toBe(0);
    expect(undo(view())).toBe(false);
    type('b: ');
    expect(tab('/d/b.md').content).toBe('b: # B\n');
    expect(tab('/d/a.md').content).toBe('typed in a # A\nfirst\n');
  });
});
