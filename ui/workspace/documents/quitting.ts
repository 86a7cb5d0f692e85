// Quitting with unsaved work. The shell asks the page before it quits or closes the window
// (event `quit-requested`); the page answers with `finishQuit`. With documents that hold
// unsaved changes the user is asked first, in a native dialog: Save All writes each through
// the normal save path (a converted document through Save As, to a new Markdown file) and
// quits only when every one was saved; Discard quits; Cancel keeps everything as it is.
import { askQuestion, finishQuit, onQuitRequested, removeDraft, type Question } from '../../bridge/services';
import { saveAs, saveTab } from '../editor/saving';
import { showNotice } from '../notices/notices';
import type { WorkspaceStore } from '../state/store';
import type { Tab } from '../state/types';

/** Tabs whose text differs from their file: edited, or in conflict with a change on disk. */
export function unsavedTabs(tabs: readonly Tab[]): Tab[] {
  return tabs.filter((t) => t.dirty || t.conflict);
}

/** The question for these unsaved tabs (at least one). */
export function unsavedQuestion(tabs: readonly Tab[]): Question {
  const heading =
    tabs.length === 1
      ? `Save changes to “${tabs[0]!.name}” before closing?`
      : `Save changes to ${tabs.length} documents before closing?`;
  const lines = tabs.map((t) => (t.converted ? `${t.name} — Save as Markdown…` : t.name));
  const converted = tabs.some((t) => t.converted);
  return {
    heading,
    body: `${lines.join('\n')}\n\nIf you don't save, your changes will be lost.`,
    buttons: [
      { id: 'cancel', label: '_Cancel' },
      { id: 'discard', label: '_Discard', style: 'destructive' },
      { id: 'save', label: `${tabs.length === 1 ? '_Save' : '_Save All'}${converted ? '…' : ''}`, style: 'suggested' },
    ],
    cancel: 'cancel',
    default: 'save',
  };
}

/**
 * Saves each tab in turn, a converted one through Save As; stops at the first that is not
 * saved (a failure, or a cancelled Save As dialog). True when every one was saved.
 */
export async function saveAll(store: WorkspaceStore, paths: readonly string[]): Promise<boolean> {
  for (const path of paths) {
    const tab = store.tab(path);
    if (!tab || !(tab.dirty || tab.conflict)) continue;
    if (tab.converted) {
      const failure = await saveAs(store, path);
      if (failure) showNotice(`Quillora did not quit: ${failure}`, 'error');
      if (failure !== null) return false;
      continue;
    }
    const failure = await saveTab(store, path);
    if (failure !== null) {
      showNotice(`Quillora did not quit: ${tab.name} could not be saved (${failure})`, 'error');
      return false;
    }
  }
  return true;
}

/**
 * Discard: the tabs go back to their files' text, and their journaled drafts are removed
 * before the app ends, so the next start does not bring back what the user threw away.
 */
async function discardAll(store: WorkspaceStore, tabs: readonly Tab[]): Promise<void> {
  for (const tab of tabs) {
    store.dispatch({ type: 'tab/update', path: tab.path, patch: { content: tab.savedContent, dirty: false, conflict: false } });
  }
  await Promise.all(tabs.map((t) => removeDraft(t.path).catch((err: unknown) => console.error('Removing the draft failed:', err))));
}

/** What the page answers to a quit request: true to quit. */
export async function answerQuit(store: WorkspaceStore): Promise<boolean> {
  const unsaved = unsavedTabs(store.getState().tabs);
  if (unsaved.length === 0) return true;
  const answer = await askQuestion(unsavedQuestion(unsaved));
  if (answer === 'discard') {
    await discardAll(store, unsaved);
    return true;
  }
  if (answer !== 'save') return false;
  return saveAll(
    store,
    unsaved.map((t) => t.path),
  );
}

/** Answers the shell's quit requests for the page's lifetime; the returned function stops it. */
export function startQuitGuard(store: WorkspaceStore): () => void {
  let asking = false;
  return onQuitRequested(() => {
    // A second request while the first is being answered (the window's close button pressed
    // behind the dialog) is the same wish.
    if (asking) return;
    asking = true;
    answerQuit(store)
      .catch((err: unknown) => {
        console.error('Quit failed:', err);
        return false;
      })
      .then((quit) => finishQuit(quit))
      .catch((err: unknown) => console.error('Quit failed:', err))
      .finally(() => {
        asking = false;
      });
  });
}
