// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({
  readTextFile: vi.fn(),
  readFile: vi.fn(),
  listDrafts: vi.fn(),
  putDraft: vi.fn(),
  removeDraft: vi.fn(),
}));
vi.mock('../../bridge/services', async (original) => ({ ...(await original<object>()), ...bridge }));
vi.mock('../../bridge/ipc', () => ({ invoke: vi.fn() }));

import { makeTab } from '../documents/documents';
import { initialState } from '../state/persistence';
import { WorkspaceStore } from '../state/store';
import { draftDelay, journalDraftsNow, recoverDrafts, startDraftJournal, type DraftStore } from './drafts';

let store: WorkspaceStore;
let disk: Map<string, string>;
const drafts: DraftStore = {
  put: async (path, content) => void disk.set(path, content),
  remove: async (path) => void disk.delete(path),
  list: async () => [...disk].map(([path, content]) => ({ path, content })),
};

beforeEach(() => {
  vi.useFakeTimers();
  disk = new Map();
  store = new WorkspaceStore({ ...initialState().state, restored: true });
});
afterEach(() => vi.useRealTimers());

const edit = (path: string, content: string) => store.dispatch({ type: 'tab/edit', path, content });

describe('draft journal', () => {
  it('writes every unsaved text at once when asked, and forgets it as usual once saved', async () => {
    await expect(journalDraftsNow()).rejects.toThrow();
    const stop = startDraftJournal(store, drafts);
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/a.md', 'saved') });
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/b.md', 'b') });
    edit('/h/a.md', 'typed just now');
    await journalDraftsNow();
    expect(Object.fromEntries(disk)).toEqual({ '/h/a.md': 'typed just now' });
    // The pause's own write no longer comes, and a save still removes the draft.
    disk.clear();
    vi.advanceTimersByTime(draftDelay(20));
    expect(disk.size).toBe(0);
    disk.set('/h/a.md', 'typed just now');
    store.dispatch({ type: 'tab/update', path: '/h/a.md', patch: { savedContent: 'typed just now', dirty: false } });
    expect(disk.size).toBe(0);
    stop();
    await expect(journalDraftsNow()).rejects.toThrow();
  });

  it('writes the latest text once typing pauses, and forgets it when saved, reverted or closed', () => {
    const stop = startDraftJournal(store, drafts);
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/a.md', 'saved') });
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/b.md', 'b') });
    for (const text of ['s', 'sa', 'sav']) edit('/h/a.md', text);
    vi.advanceTimersByTime(draftDelay(3) - 1);
    expect(disk.size).toBe(0); // still typing
    vi.advanceTimersByTime(1);
    expect(Object.fromEntries(disk)).toEqual({ '/h/a.md': 'sav' });

    store.dispatch({ type: 'tab/update', path: '/h/a.md', patch: { savedContent: 'sav', dirty: false } });
    expect(disk.size).toBe(0);

    edit('/h/b.md', 'b2');
    vi.advanceTimersByTime(draftDelay(2));
    edit('/h/b.md', 'b'); // typed back to the file's text
    expect(disk.size).toBe(0);

    edit('/h/b.md', 'b3');
    vi.advanceTimersByTime(draftDelay(2));
    store.dispatch({ type: 'tab/close', path: '/h/b.md' });
    expect(disk.size).toBe(0);

    edit('/h/a.md', 'unsaved at the end');
    stop(); // stopping writes what is pending at once
    expect(Object.fromEntries(disk)).toEqual({ '/h/a.md': 'unsaved at the end' });
  });

  it('waits longer before writing long texts', () => {
    expect([0, 99_999, 100_000, 1_000_000, 50_000_000].map(draftDelay)).toEqual([300, 300, 400, 1300, 3000]);
  });
});

describe('recovering drafts', () => {
  it('puts drafts back into their tabs as unsaved text, opening missing ones behind the active tab', async () => {
    bridge.readTextFile.mockImplementation(async (path: string) => {
      if (path === '/h/gone.md') throw new Error('Cannot read /h/gone.md: No such file or directory');
      return `file ${path}`;
    });
    store.dispatch({ type: 'tab/open', tab: makeTab('/h/open.md', 'file /h/open.md') });
    disk.set('/h/open.md', 'draft of open');
    disk.set('/h/closed.md', 'draft of closed');
    disk.set('/h/gone.md', 'draft of gone');
    disk.set('/h/same.md', 'file /h/same.md'); // nothing left to recover

    expect(await recoverDrafts(store, drafts)).toBe(3);
    const s = store.getState();
    expect(s.activeTab).toBe('/h/open.md');
    expect(s.tabs.map((t) => [t.path, t.content, t.savedContent, t.dirty])).toEqual([
      ['/h/open.md', 'draft of open', 'file /h/open.md', true],
      ['/h/closed.md', 'draft of closed', 'file /h/closed.md', true],
      ['/h/gone.md', 'draft of gone', '', true],
    ]);
    expect(disk.has('/h/same.md')).toBe(false);
  });

  it('recovers nothing when the drafts cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(await recoverDrafts(store, { ...drafts, list: async () => Promise.reject(new Error('no')) })).toBe(0);
  });
});
