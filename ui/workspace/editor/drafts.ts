// Unsaved edits journaled outside the page as they are typed, so that a page that dies (its
// process killed, out of memory) or an app that ends without asking loses nothing: the next
// page takes the drafts back into their tabs, still unsaved.
//
// A tab's draft is written shortly after typing pauses (longer pauses for long texts, whose
// every write costs more) while the tab differs from its file, and removed once it no
// longer does (saved, reverted, discarded) or the tab is closed.
import { listDrafts, putDraft, removeDraft, type Draft } from '../../bridge/services';
import { makeTab, readFileContent } from '../documents/documents';
import type { WorkspaceStore, WorkspaceState } from '../state/store';

/** The pause before a draft is written: 300 ms, plus 100 ms per 100 KB, at most 3 s. */
export function draftDelay(length: number): number {
  return Math.min(3000, 300 + Math.floor(length / 100_000) * 100);
}

export interface DraftStore {
  put(path: string, content: string): Promise<unknown>;
  remove(path: string): Promise<unknown>;
  list(): Promise<Draft[]>;
}

const shellDrafts: DraftStore = { put: putDraft, remove: removeDraft, list: listDrafts };

/** Keeps the journal in step with the tabs; returns the function that stops it. */
export function startDraftJournal(store: WorkspaceStore, drafts: DraftStore = shellDrafts): () => void {
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  // Paths with a draft on disk (or on its way there), so that clean tabs cost nothing.
  const journaled = new Set<string>();

  const write = (path: string) => {
    timers.delete(path);
    const tab = store.getState().tabs.find((t) => t.path === path);
    if (!tab || !tab.dirty) return;
    journaled.add(path);
    drafts.put(path, tab.content).catch((e: unknown) => console.error('Keeping the draft failed:', e));
  };
  const forget = (path: string) => {
    const timer = timers.get(path);
    if (timer !== undefined) clearTimeout(timer);
    timers.delete(path);
    if (!journaled.delete(path)) return;
    drafts.remove(path).catch((e: unknown) => console.error('Removing the draft failed:', e));
  };

  const onChange = (next: WorkspaceState, prev: WorkspaceState) => {
    if (next.tabs === prev.tabs) return;
    const before = new Map(prev.tabs.map((t) => [t.path, t]));
    for (const tab of next.tabs) {
      const old = before.get(tab.path);
      before.delete(tab.path);
      if (!tab.dirty) {
        forget(tab.path);
      } else if (!old || old.content !== tab.content || !old.dirty) {
        const timer = timers.get(tab.path);
        if (timer !== undefined) clearTimeout(timer);
        timers.set(tab.path, setTimeout(() => write(tab.path), draftDelay(tab.content.length)));
      }
    }
    for (const path of before.keys()) forget(path); // closed tabs
  };
  const unsubscribe = store.subscribe(onChange);
  // Tabs that came back dirty (recovered drafts) are journaled already.
  for (const tab of store.getState().tabs) if (tab.dirty) journaled.add(tab.path);
  const now = async () => {
    const dirty = store.getState().tabs.filter((t) => t.dirty);
    for (const tab of dirty) {
      clearTimeout(timers.get(tab.path));
      timers.delete(tab.path);
      journaled.add(tab.path);
    }
    await Promise.all(dirty.map((tab) => drafts.put(tab.path, tab.content)));
  };
  journalNow = now;

  return () => {
    if (journalNow === now) journalNow = null;
    unsubscribe();
    // Pending writes go out at once: stopping must not drop the last pause's typing.
    for (const path of [...timers.keys()]) {
      clearTimeout(timers.get(path));
      write(path);
    }
  };
}

let journalNow: (() => Promise<void>) | null = null;

/**
 * Journals the text of every tab with unsaved changes at once, without the pause after typing;
 * resolves once the shell holds all of it, and rejects when it cannot (or no journal runs).
 */
export function journalDraftsNow(): Promise<void> {
  return journalNow ? journalNow() : Promise.reject(new Error('no draft journal is running'));
}

/** The drafts left by an earlier page; none when they cannot be read. */
export async function readDrafts(drafts: DraftStore = shellDrafts): Promise<Draft[]> {
  try {
    return await drafts.list();
  } catch (e) {
    console.error('Reading the drafts failed:', e);
    return [];
  }
}

/**
 * Takes back the drafts left by an earlier page: each goes into its tab (opened if needed,
 * after the tabs already there) as unsaved text. A document whose file is gone comes back as
 * a new unsaved one under the same path, so saving it writes the file again. Returns how many
 * documents were recovered.
 */
export async function recoverDrafts(
  store: WorkspaceStore,
  drafts: DraftStore = shellDrafts,
  listed?: Draft[],
): Promise<number> {
  const found = listed ?? (await readDrafts(drafts));
  let recovered = 0;
  for (const draft of found) {
    const open = store.getState().tabs.find((t) => t.path === draft.path);
    let saved = open?.savedContent;
    if (saved === undefined) {
      try {
        saved = await readFileContent(draft.path);
      } catch {
        saved = ''; // gone or out of reach now: the draft still holds the text
      }
    }
    if (draft.content === saved) {
      void drafts.remove(draft.path).catch(() => undefined); // nothing left to recover
      continue;
    }
    if (!store.getState().tabs.some((t) => t.path === draft.path)) {
      const active = store.getState().activeTab;
      store.dispatch({ type: 'tab/open', tab: makeTab(draft.path, saved) });
      if (active !== null) store.dispatch({ type: 'tab/activate', path: active });
    }
    store.dispatch({ type: 'tab/edit', path: draft.path, content: draft.content });
    recovered += 1;
  }
  return recovered;
}
