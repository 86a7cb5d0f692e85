// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeFs } from '../testing/fakeFs';

const bridge = vi.hoisted(() => ({
  readTextFile: vi.fn(),
  readFile: vi.fn(),
  writeTextFile: vi.fn(),
  saveDialog: vi.fn(),
  watch: vi.fn(),
  invoke: vi.fn(),
}));
vi.mock('../../bridge/services', async (original) => ({ ...(await original<object>()), ...bridge }));
vi.mock('../../bridge/ipc', () => ({ invoke: bridge.invoke }));

import { makeTab } from '../documents/documents';
import { initialState } from '../state/persistence';
import { WorkspaceStore } from '../state/store';
import type { Tab } from '../state/types';
import { notices } from '../notices/notices';
import {
  applyDiskText,
  diskReaction,
  ECHO_WAIT_MS,
  fileChanged,
  keepLocalDraft,
  reloadFromDisk,
  save,
  saveAs,
  saveAsWithNotice,
  SAME_PRESS_MS,
} from './saving';

const P = '/h/doc.md';
let fs: FakeFs;
let store: WorkspaceStore;
const tab = (path = P) => store.tab(path)!;

function open(path: string, text: string, edit?: string) {
  store.dispatch({ type: 'tab/open', tab: makeTab(path, text) });
  if (edit !== undefined) store.dispatch({ type: 'tab/edit', path, content: edit });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.resetAllMocks();
  fs = new FakeFs({ [P]: 'saved' });
  bridge.readTextFile.mockImplementation(fs.readTextFile);
  bridge.writeTextFile.mockImplementation(fs.writeTextFile);
  store = new WorkspaceStore({ ...initialState().state, restored: true });
});
afterEach(() => {
  notices.clear();
  // Every test starts far from the previous one's saves.
  vi.setSystemTime(Date.now() + 10 * SAME_PRESS_MS);
  vi.useRealTimers();
});

describe('a change notification', () => {
  const base: Tab = { ...makeTab(P, 'saved') };
  const dirty: Tab = { ...base, content: 'draft', dirty: true };
  it.each([
    ['echo of our save, nothing typed since', base, 'saved', true, { savedContent: 'saved', conflict: false, dirty: false }],
    ['echo of our save, typed since', { ...base, content: 'saved+more', dirty: true }, 'saved', true, { savedContent: 'saved', conflict: false, dirty: true }],
    ['echo while in conflict clears it', { ...dirty, conflict: true }, 'draft', true, { savedContent: 'draft', conflict: false, dirty: false }],
    ['dirty, disk holds the saved text', dirty, 'saved', false, null],
    ['dirty, disk holds another text', dirty, 'theirs', false, { conflict: true }],
    ['clean, disk unchanged', base, 'saved', false, null],
    ['clean, disk changed', base, 'theirs', false, { content: 'theirs', savedContent: 'theirs', dirty: false, conflict: false }],
  ] as const)('%s', (_, t, disk, selfWritten, patch) => {
    expect(diskReaction(t, disk, selfWritten)).toEqual({ echo: selfWritten, patch });
  });

  it('absorbs the echo of a save once: the next change is treated as external', () => {
    open(P, 'saved', 'draft');
    store.dispatch({ type: 'selfWritten/add', path: P });
    applyDiskText(store, P, 'draft');
    expect(store.getState().selfWrittenPaths.has(P)).toBe(false);
    expect(tab()).toMatchObject({ savedContent: 'draft', dirty: false, conflict: false });
    store.dispatch({ type: 'tab/edit', path: P, content: 'mine' });
    applyDiskText(store, P, 'theirs');
    expect(tab()).toMatchObject({ content: 'mine', savedContent: 'draft', conflict: true });
  });

  it('is ignored when the file cannot be read any more', async () => {
    open(P, 'saved');
    fs.files.delete(P);
    await fileChanged(store, P);
    expect(tab()).toMatchObject({ content: 'saved', savedContent: 'saved', dirty: false, conflict: false });
  });
});

describe('save', () => {
  it('writes the text, marks the path until its echo and leaves the tab clean', async () => {
    open(P, 'saved', 'new text');
    const saving = save(store);
    expect(store.getState().selfWrittenPaths.has(P)).toBe(true);
    await saving;
    expect(fs.files.get(P)).toBe('new text');
    expect(tab()).toMatchObject({ content: 'new text', savedContent: 'new text', dirty: false });
    // The echo changes nothing visible.
    await fileChanged(store, P);
    expect(tab()).toMatchObject({ content: 'new text', dirty: false, conflict: false });
    expect(store.getState().selfWrittenPaths.size).toBe(0);
  });

  it('keeps text typed while the write runs, and the tab stays dirty through the echo', async () => {
    open(P, 'saved', 'v1');
    const saving = save(store);
    store.dispatch({ type: 'tab/edit', path: P, content: 'v1 and more' });
    await saving;
    expect(fs.files.get(P)).toBe('v1');
    expect(tab()).toMatchObject({ content: 'v1 and more', savedContent: 'v1', dirty: true });
    await fileChanged(store, P);
    expect(tab()).toMatchObject({ content: 'v1 and more', savedContent: 'v1', dirty: true, conflict: false });
  });

  it('on failure reports to the console only and keeps the draft; the next change counts as external', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    bridge.writeTextFile.mockRejectedValue(new Error('Permission denied'));
    open(P, 'saved', 'draft');
    await save(store);
    expect(error).toHaveBeenCalledWith('Save failed:', expect.any(Error));
    expect(alert).not.toHaveBeenCalled();
    expect(store.getState().selfWrittenPaths.has(P)).toBe(false);
    expect(tab()).toMatchObject({ content: 'draft', savedContent: 'saved', dirty: true });
    applyDiskText(store, P, 'theirs');
    expect(tab().conflict).toBe(true);
  });

  it('a lost echo does not make the next outside change pass for our own write', async () => {
    vi.useFakeTimers();
    const marked = () => store.getState().selfWrittenPaths.has(P);
    open(P, 'saved', 'v1');
    await save(store);
    vi.advanceTimersByTime(ECHO_WAIT_MS - 100);
    // A second save renews the mark; the first save's expiry leaves it alone.
    store.dispatch({ type: 'tab/edit', path: P, content: 'v2' });
    await save(store);
    vi.advanceTimersByTime(200);
    expect(marked()).toBe(true);
    vi.advanceTimersByTime(ECHO_WAIT_MS);
    expect(marked()).toBe(false);
    applyDiskText(store, P, 'theirs');
    expect(tab()).toMatchObject({ content: 'theirs', savedContent: 'theirs', dirty: false, conflict: false });
  });

  it('clears a conflict by writing the local text', async () => {
    open(P, 'saved', 'mine');
    applyDiskText(store, P, 'theirs');
    expect(tab().conflict).toBe(true);
    await save(store);
    expect(fs.files.get(P)).toBe('mine');
    expect(tab()).toMatchObject({ conflict: false, dirty: false, savedContent: 'mine' });
  });

  it('does nothing for a converted document or without an active tab', async () => {
    await save(store);
    open('/h/sheet.xlsx', '| a |', '| a | edited |');
    await save(store);
    expect(bridge.writeTextFile).not.toHaveBeenCalled();
    expect(store.getState().selfWrittenPaths.size).toBe(0);
  });

  it('answers one key press once when both the menu and the field report it', async () => {
    open(P, 'saved', 'draft');
    await Promise.all([save(store), save(store)]);
    expect(bridge.writeTextFile).toHaveBeenCalledTimes(1);
    // A later press saves again, and so does a press right after with other text.
    store.dispatch({ type: 'tab/edit', path: P, content: 'draft 2' });
    await save(store);
    vi.setSystemTime(Date.now() + SAME_PRESS_MS);
    await save(store);
    expect(bridge.writeTextFile).toHaveBeenCalledTimes(3);
  });
});

describe('conflict answers', () => {
  beforeEach(() => {
    open(P, 'saved', 'mine');
    fs.write(P, 'theirs');
    applyDiskText(store, P, 'theirs');
  });

  it('reload from disk discards the draft', async () => {
    await reloadFromDisk(store, P);
    expect(tab()).toMatchObject({ content: 'theirs', savedContent: 'theirs', dirty: false, conflict: false });
  });

  it('a failed reload keeps the conflict', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fs.files.delete(P);
    await reloadFromDisk(store, P);
    expect(error).toHaveBeenCalledWith('Reload from disk failed:', expect.any(Error));
    expect(tab()).toMatchObject({ content: 'mine', conflict: true });
  });

  it('keep local draft stays dirty, and the next save replaces the disk version', async () => {
    keepLocalDraft(store, P);
    expect(tab()).toMatchObject({ content: 'mine', savedContent: 'saved', dirty: true, conflict: false });
    await save(store);
    expect(fs.files.get(P)).toBe('mine');
    expect(tab()).toMatchObject({ dirty: false, conflict: false });
  });
});

describe('save as', () => {
  const noticeTexts = () => notices.list().map((n) => n.text);

  it('moves a Markdown tab to the chosen file in its place, the old file untouched', async () => {
    open('/h/first.md', 'first');
    open(P, 'saved', 'draft');
    open('/h/last.md', 'last');
    store.dispatch({ type: 'tab/activate', path: P });
    bridge.saveDialog.mockResolvedValue('/h/new.md');
    expect(await saveAs(store)).toBeNull();
    expect(bridge.saveDialog).toHaveBeenCalledWith(expect.objectContaining({ defaultPath: P, suffixes: ['md', 'markdown'] }));
    expect(fs.files.get('/h/new.md')).toBe('draft');
    expect(fs.files.get(P)).toBe('saved');
    expect(store.getState().tabs.map((t) => t.path)).toEqual(['/h/first.md', '/h/new.md', '/h/last.md']);
    expect(store.getState().activeTab).toBe('/h/new.md');
    expect(tab('/h/new.md')).toMatchObject({ name: 'new.md', content: 'draft', savedContent: 'draft', dirty: false, converted: false });
    expect(store.getState().recentFiles[0]?.path).toBe('/h/new.md');
  });

  it('saves a converted document as new Markdown beside it, never over its source', async () => {
    open('/h/Report.docx', '# Report', '# Report\n\nedited');
    bridge.saveDialog.mockResolvedValue('/h/Report.md');
    expect(await saveAs(store)).toBeNull();
    expect(bridge.saveDialog).toHaveBeenCalledWith(expect.objectContaining({ defaultPath: '/h/Report.md' }));
    expect(fs.files.has('/h/Report.docx')).toBe(false);
    expect(fs.files.get('/h/Report.md')).toBe('# Report\n\nedited');
    expect(store.getState().tabs.map((t) => [t.path, t.converted, t.dirty])).toEqual([['/h/Report.md', false, false]]);
  });

  it.each([
    ['a cancelled dialog', null, ''],
    ['a name that is not Markdown', '/h/Report.docx', 'Report.docx is not a Markdown file name'],
  ])('writes nothing for %s', async (_, answer, failure) => {
    open('/h/Report.docx', '# Report', 'edited');
    bridge.saveDialog.mockResolvedValue(answer);
    await saveAsWithNotice(store);
    expect(bridge.writeTextFile).not.toHaveBeenCalled();
    expect(noticeTexts()).toEqual(failure ? [failure] : []);
    expect(tab('/h/Report.docx')).toMatchObject({ content: 'edited', dirty: true });
  });

  it('replaces a clean tab of the chosen file, but not one with unsaved changes', async () => {
    open('/h/other.md', 'other');
    open(P, 'saved', 'draft');
    bridge.saveDialog.mockResolvedValue('/h/other.md');
    expect(await saveAs(store)).toBeNull();
    expect(store.getState().tabs.map((t) => [t.path, t.content])).toEqual([['/h/other.md', 'draft']]);

    open('/h/third.md', 'third', 'third draft');
    store.dispatch({ type: 'tab/activate', path: '/h/other.md' });
    bridge.saveDialog.mockResolvedValue('/h/third.md');
    expect(await saveAs(store)).toBe('third.md is open with unsaved changes; save or close it first');
    expect(fs.files.get('/h/third.md')).toBeUndefined();
    expect(store.getState().tabs.map((t) => t.path)).toEqual(['/h/other.md', '/h/third.md']);
  });

  it('a failed write keeps the tab where it was and tells why', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    bridge.writeTextFile.mockRejectedValue(new Error('Permission denied'));
    open(P, 'saved', 'draft');
    bridge.saveDialog.mockResolvedValue('/h/locked.md');
    expect(await saveAs(store)).toBe('Could not save locked.md: Permission denied');
    expect(store.getState().tabs.map((t) => t.path)).toEqual([P]);
    expect(store.getState().selfWrittenPaths.size).toBe(0);
  });
});
