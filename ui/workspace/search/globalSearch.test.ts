import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SearchReply } from '../../bridge/services';
import { initialState } from '../state/persistence';
import { WorkspaceStore } from '../state/store';
import type { DirNode, FileNode, TreeNode } from '../state/types';
import { documentsOf, GlobalSearch, resultFolder, resultTitle, SEARCH_DELAY_MS, type SearchBackend } from './globalSearch';

const file = (path: string): FileNode => {
  const cut = path.lastIndexOf('/');
  return { type: 'file', name: path.slice(cut + 1), path, dir: path.slice(0, cut) };
};
const dir = (path: string, children: TreeNode[]): DirNode => ({ type: 'dir', name: path.slice(path.lastIndexOf('/') + 1), path, children });

// Children deliberately not in display order: files first, subfolders after.
const TREE = dir('/h/proj', [
  file('/h/proj/alpha.md'),
  file('/h/proj/README.MD'),
  dir('/h/proj/zeta', [file('/h/proj/zeta/notes.md'), dir('/h/proj/zeta/deep', [file('/h/proj/zeta/deep/report.docx')])]),
  dir('/h/proj/beta', [file('/h/proj/beta/plain.markdown')]),
]);

/** Lines of each document, matched as the native side does for these plain ASCII texts. */
const TEXTS: Record<string, string> = {
  '/h/proj/alpha.md': 'Intro\nThe Notes of Alpha\nnotes\n',
  '/h/proj/README.MD': 'nothing here',
  '/h/proj/zeta/notes.md': 'a line\nnotes: one\nnotes two\n',
  '/h/proj/zeta/deep/report.docx': 'Quarterly NOTES table',
  '/h/proj/beta/plain.markdown': 'plain',
};
/** Stands in for the native side: keeps the last list sent and matches lines of these plain ASCII texts. */
function fakeNative() {
  let held: { id: string; paths: string[] } | null = null;
  return vi.fn<SearchBackend>(async (id, paths, needle) => {
    if (paths) held = { id, paths };
    else if (!held || held.id !== id) return { listUnknown: true };
    return {
      superseded: false,
      hits: held.paths.flatMap((path, index) => {
        const lines = (TEXTS[path] ?? '')
          .split('\n')
          .map((text, i) => ({ line: i + 1, text }))
          .filter((l) => l.text.toLowerCase().includes(needle));
        return lines.length ? [{ index, lines }] : [];
      }),
    };
  });
}

let store: WorkspaceStore;
beforeEach(() => {
  vi.useFakeTimers();
  store = new WorkspaceStore({ ...initialState().state, restored: true, rootPath: TREE.path, fileTree: TREE });
});
afterEach(() => vi.useRealTimers());

/** Types the query, lets the timer fire and the run finish; the shown results in short form. */
async function searchFor(search: GlobalSearch, query: string) {
  search.setQuery(query);
  await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
  return search.getView().results.map((r) => ({
    title: resultTitle(r.file.name),
    folder: resultFolder(r.file),
    nameMatch: r.nameMatch,
    lines: r.lines.map((l) => `${l.line}:${l.text}`),
  }));
}

describe('global search', () => {
  it('lists documents depth first, each folder’s subfolders before its own files', () => {
    expect(documentsOf(TREE).map((f) => f.path)).toEqual([
      '/h/proj/zeta/deep/report.docx',
      '/h/proj/zeta/notes.md',
      '/h/proj/beta/plain.markdown',
      '/h/proj/alpha.md',
      '/h/proj/README.MD',
    ]);
    expect(documentsOf(null)).toEqual([]);
  });

  it('matches names and lines in tree order, whatever the case of the query', async () => {
    const backend = fakeNative();
    const search = new GlobalSearch(store, backend);
    const expected = [
      { title: 'report.docx', folder: 'zeta/deep', nameMatch: false, lines: ['1:Quarterly NOTES table'] },
      { title: 'notes', folder: 'proj/zeta', nameMatch: true, lines: ['2:notes: one', '3:notes two'] },
      { title: 'alpha', folder: 'h/proj', nameMatch: false, lines: ['2:The Notes of Alpha', '3:notes'] },
    ];
    expect(await searchFor(search, 'notes')).toEqual(expected);
    expect(await searchFor(search, 'NOTES')).toEqual(expected);
    // The document list goes over once; the second run names it by its id.
    const [first, second] = backend.mock.calls;
    expect(first!.slice(1)).toEqual([documentsOf(TREE).map((f) => f.path), 'notes']);
    expect(second!).toEqual([first![0], null, 'notes']);
  });

  it.each([
    ['a name-only match lists the file without lines; README.MD keeps its name', 'readme', [{ title: 'README.MD', nameMatch: true, lines: [] }]],
    ['a .markdown name loses its suffix', 'plain.', [{ title: 'plain', nameMatch: true, lines: [] }]],
    [
      'a trailing space is kept: "notes " matches neither the name notes.md nor "notes" at a line end or before ":"',
      'notes ',
      [
        { title: 'report.docx', nameMatch: false, lines: ['1:Quarterly NOTES table'] },
        { title: 'notes', nameMatch: false, lines: ['3:notes two'] },
        { title: 'alpha', nameMatch: false, lines: ['2:The Notes of Alpha'] },
      ],
    ],
    ['a blank query gives nothing', '   ', []],
  ])('%s', async (_, query, expected) => {
    const backend = fakeNative();
    const search = new GlobalSearch(store, backend);
    const shown = (await searchFor(search, query)).map(({ title, nameMatch, lines }) => ({ title, nameMatch, lines }));
    expect(shown).toEqual(expected);
    expect(search.getView().searching).toBe(false);
    if (query.trim() === '') expect(backend).not.toHaveBeenCalled();
    else expect(backend.mock.calls[0]![2]).toBe(query.toLowerCase());
  });

  it('with no folder open finds nothing, and with a failing reader still matches names', async () => {
    store.dispatch({ type: 'folder/close' });
    const none = new GlobalSearch(store, fakeNative());
    expect(await searchFor(none, 'notes')).toEqual([]);

    store.dispatch({ type: 'folder/open', rootPath: TREE.path, tree: TREE });
    const failing = new GlobalSearch(store, () => Promise.reject(new Error('bridge gone')));
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect((await searchFor(failing, 'notes')).map((r) => r.title)).toEqual(['notes']);
  });

  it('folds fast typing into one run and starts again when the tree changes, also unwatched', async () => {
    const backend = fakeNative();
    const search = new GlobalSearch(store, backend);
    const stop = search.start();
    for (const q of ['n', 'no', 'not']) {
      search.setQuery(q);
      await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1);
    }
    expect(backend).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.mock.calls.map((c) => c[2])).toEqual(['not']);

    const grown = dir(TREE.path, [...TREE.children, file('/h/proj/notebook.md')]);
    store.dispatch({ type: 'folder/tree', rootPath: TREE.path, tree: grown });
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    expect(search.getView().results.map((r) => r.file.name)).toContain('notebook.md');
    expect(backend.mock.calls[1]![1]).toHaveLength(6);
    stop();
  });

  it('sends the document list again when the native side holds another', async () => {
    const backend = fakeNative();
    const search = new GlobalSearch(store, backend);
    await searchFor(search, 'notes');
    // Something else sent its own list meanwhile.
    await backend('elsewhere', ['/h/other.md'], 'x');
    expect((await searchFor(search, 'alpha')).map((r) => r.title)).toEqual(['alpha']);
    expect(backend.mock.calls.slice(2).map(([, paths]) => paths?.length ?? null)).toEqual([null, 5]);
  });

  it('drops a run that a newer one overtook, and keeps the shown results while a run works', async () => {
    const pending: Array<(reply: SearchReply) => void> = [];
    const search = new GlobalSearch(store, () => new Promise((resolve) => pending.push(resolve)));
    const answer = (index: number, text: string): SearchReply => ({ superseded: false, hits: [{ index, lines: [{ line: 1, text }] }] });

    search.setQuery('first');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    pending[0]!(answer(0, 'first'));
    await vi.advanceTimersByTimeAsync(0);
    const shown = search.getView().results;
    expect(shown.map((r) => r.lines[0]!.text)).toEqual(['first']);

    search.setQuery('second');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    expect(search.getView()).toMatchObject({ searching: true, results: shown });
    search.setQuery('third');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    pending[2]!(answer(1, 'third'));
    await vi.advanceTimersByTimeAsync(0);
    pending[1]!(answer(0, 'second, late'));
    await vi.advanceTimersByTimeAsync(0);
    expect(search.getView().results.map((r) => r.lines[0]!.text)).toEqual(['third']);
    expect(search.getView().searching).toBe(false);

    // A run the native side stopped for a newer one publishes nothing.
    search.setQuery('fourth');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    pending[3]!({ superseded: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(search.getView().results.map((r) => r.lines[0]!.text)).toEqual(['third']);
  });
});
