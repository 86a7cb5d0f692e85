// Saving the active document, and what a change on disk does to an open tab.
//
// A save marks its path in `selfWrittenPaths` before writing; the first change notification
// for that path is then the echo of our own write and only moves `savedContent`. Any other
// notification is another program's change: a clean tab silently follows the disk, a tab with
// unsaved edits goes into conflict unless the disk still holds the text it was loaded from.
//
// The echo can be lost: the watches are set up anew whenever a tab opens or closes, and a
// closed tab has no watch at all. A mark left behind would make the next change by another
// program pass for our own write, so that a clean tab would keep its old text and the next
// save would overwrite that change. A mark therefore also ends a while after the write, when
// the echo is overdue; an echo arriving later still changes nothing, since the disk then holds
// the text `savedContent` already has.
import { saveDialog, writeTextFile } from '../../bridge/services';
import { displayName, entryOf, isMarkdown, makeTab, readFileContent, splitPath } from '../documents/documents';
import { showNotice } from '../notices/notices';
import type { WorkspaceStore } from '../state/store';
import type { Tab } from '../state/types';

/** Delay of the file watches: a change is reported no sooner than this after it happened. */
export const FILE_WATCH_DELAY_MS = 2000;
/** How long after a completed write its echo is still waited for. */
export const ECHO_WAIT_MS = FILE_WATCH_DELAY_MS + 2000;

type DiskFields = Pick<Tab, 'content' | 'savedContent' | 'dirty' | 'conflict'>;

export interface DiskReaction {
  /** Fields to change on the tab, or null when nothing changes. */
  patch: Partial<DiskFields> | null;
  /** The notification was the echo of our own save: its mark leaves `selfWrittenPaths`. */
  echo: boolean;
}

/** What the disk text of a change notification does to a tab (pure; the caller applies it). */
export function diskReaction(tab: Tab, diskText: string, selfWritten: boolean): DiskReaction {
  if (selfWritten) {
    return { echo: true, patch: { savedContent: diskText, conflict: false, dirty: tab.content !== diskText } };
  }
  if (tab.dirty) {
    return { echo: false, patch: diskText === tab.savedContent ? null : { conflict: true } };
  }
  if (diskText === tab.content && diskText === tab.savedContent) return { echo: false, patch: null };
  return { echo: false, patch: { content: diskText, savedContent: diskText, dirty: false, conflict: false } };
}

/** Applies a freshly read disk text to the tab with that path as it is now. */
export function applyDiskText(store: WorkspaceStore, path: string, diskText: string): void {
  const tab = store.tab(path);
  if (!tab) return;
  const { patch, echo } = diskReaction(tab, diskText, store.getState().selfWrittenPaths.has(path));
  if (echo) store.dispatch({ type: 'selfWritten/remove', path });
  if (patch) store.dispatch({ type: 'tab/update', path, patch });
}

/** A change notification for an open file: load it again; a file that cannot be read is left alone. */
export async function fileChanged(store: WorkspaceStore, path: string): Promise<void> {
  let text: string;
  try {
    text = await readFileContent(path);
  } catch {
    return;
  }
  applyDiskText(store, path, text);
}

/** Whether the active tab can be written back: Markdown only, never a converted document. */
export function canSave(tab: Tab | null | undefined): tab is Tab {
  return !!tab && !tab.converted && isMarkdown(tab.path);
}

/**
 * The moment and text of the last save started per path by a key press or a button. A held
 * Ctrl+S repeats; a second request for the same text within this window is that same press
 * and is dropped.
 */
const recentSaves = new Map<string, { at: number; text: string }>();
export const SAME_PRESS_MS = 400;

/** The newest save per path, so that an older save's expiry does not end a newer save's mark. */
const saveCount = new Map<string, number>();

/** The outcome of writing a draft: null when it was written, else the reason it was not. */
export type SaveFailure = string | null;

/**
 * Writes `content` to `path` with the path marked as written by us until its echo is back
 * or overdue. Failures go to the console and are returned.
 */
async function writeDraft(store: WorkspaceStore, path: string, content: string): Promise<SaveFailure> {
  const mine = (saveCount.get(path) ?? 0) + 1;
  saveCount.set(path, mine);
  store.dispatch({ type: 'selfWritten/add', path });
  try {
    await writeTextFile(path, content);
  } catch (err) {
    store.dispatch({ type: 'selfWritten/remove', path });
    console.error('Save failed:', err);
    return err instanceof Error ? err.message : String(err);
  }
  setTimeout(() => {
    if (saveCount.get(path) === mine) store.dispatch({ type: 'selfWritten/remove', path });
  }, ECHO_WAIT_MS);
  return null;
}

/**
 * Saves the tab with this path, its text as it is now. Resolves with null when it was
 * written, else with the reason (a converted document or another file is never written).
 */
export async function saveTab(store: WorkspaceStore, path: string): Promise<SaveFailure> {
  const tab = store.tab(path);
  if (!tab) return 'the document is no longer open';
  if (!canSave(tab)) return 'only Markdown documents can be saved in place';
  const { content } = tab;
  const failure = await writeDraft(store, path, content);
  if (failure !== null) return failure;
  const after = store.tab(path);
  if (after) {
    store.dispatch({ type: 'tab/update', path, patch: { savedContent: content, conflict: false, dirty: after.content !== content } });
  }
  return null;
}

/** Saves the active tab; failures go to the console and leave the tab as it was. */
export async function save(store: WorkspaceStore): Promise<void> {
  const tab = store.current();
  if (!canSave(tab)) return;
  const { path, content } = tab;
  const now = Date.now();
  const last = recentSaves.get(path);
  if (last && last.text === content && now - last.at < SAME_PRESS_MS) return;
  recentSaves.set(path, { at: now, text: content });
  await saveTab(store, path);
}

export const MARKDOWN_FILTER = { name: 'Markdown', extensions: ['md', 'markdown'] };

/** Where Save As proposes to save a tab: a Markdown tab's own path, else its name + ".md" beside it. */
export function saveAsDefault(tab: Tab): string {
  return !tab.converted && isMarkdown(tab.path) ? tab.path : `${tab.dir}/${displayName(tab.path)}.md`;
}

/**
 * Save As: the tab's text goes to a Markdown file chosen in the save dialog, and the tab
 * becomes that document, in the same place among the tabs. A converted document's source
 * (DOCX, XLSX, HTML) is never written: the chosen file always ends in .md or .markdown.
 * Resolves with null when saved, with "" when the dialog was cancelled, else with a sentence
 * that says why not.
 */
export async function saveAs(store: WorkspaceStore, path = store.getState().activeTab): Promise<SaveFailure> {
  const tab = path === null ? undefined : store.tab(path);
  if (!tab) return 'the document is no longer open';
  let target: string | null;
  try {
    target = await saveDialog({ defaultPath: saveAsDefault(tab), filters: [MARKDOWN_FILTER], suffixes: MARKDOWN_FILTER.extensions });
  } catch (err) {
    console.error('Save As failed:', err);
    return err instanceof Error ? err.message : String(err);
  }
  if (!target) return '';
  const from = tab.path;
  if (!isMarkdown(target)) return `${splitPath(target).name} is not a Markdown file name`;
  const other = target === from ? undefined : store.tab(target);
  if (other && (other.dirty || other.conflict)) return `${other.name} is open with unsaved changes; save or close it first`;
  const before = store.tab(from);
  if (!before) return 'the document is no longer open';
  const { content } = before;
  const failure = await writeDraft(store, target, content);
  if (failure !== null) return `Could not save ${splitPath(target).name}: ${failure}`;
  const after = store.tab(from);
  if (after) {
    const moved = makeTab(target, content);
    store.dispatch({ type: 'tab/move', from, tab: { ...moved, content: after.content, dirty: after.content !== content } });
  }
  store.dispatch({ type: 'recent/add', entry: entryOf(target) });
  return null;
}

/** Save As from the menu: a reason it did not save is shown in a notice. */
export async function saveAsWithNotice(store: WorkspaceStore): Promise<void> {
  const failure = await saveAs(store);
  if (failure) showNotice(failure, 'error');
}

/** Conflict answer: throw the local edits away and show what is on disk. */
export async function reloadFromDisk(store: WorkspaceStore, path: string): Promise<void> {
  let text: string;
  try {
    text = await readFileContent(path);
  } catch (err) {
    console.error('Reload from disk failed:', err);
    return;
  }
  store.dispatch({ type: 'tab/update', path, patch: { content: text, savedContent: text, dirty: false, conflict: false } });
}

/**
 * Conflict answer: keep the draft. `savedContent` still holds the text from before the outside
 * change, so the draft stays dirty and the next save replaces the disk version.
 */
export function keepLocalDraft(store: WorkspaceStore, path: string): void {
  const tab = store.tab(path);
  if (!tab) return;
  store.dispatch({ type: 'tab/update', path, patch: { conflict: false, dirty: tab.content !== tab.savedContent } });
}
