// Scrolling by keyboard: whenever a document is shown in read mode (opened, its tab or tree
// row chosen, the tab before it closed, edit mode left) and no text field holds the focus,
// the document's scroll area takes it, so PageDown, Space, Home/End and the arrows scroll
// the document without a click into it first.
import { isTextField } from '../../bridge/window';
import type { Action, WorkspaceState, WorkspaceStore } from '../state/store';

const SHOWS_A_DOCUMENT: ReadonlySet<Action['type']> = new Set([
  'tab/open',
  'tab/activate',
  'tab/close',
  'tab/closeMany',
  'tab/move',
  'restore/done',
]);

function showsDocument(next: WorkspaceState, prev: WorkspaceState, action: Action): boolean {
  if (next.activeTab === null || next.editing) return false;
  return SHOWS_A_DOCUMENT.has(action.type) || (prev.editing && !next.editing);
}

/** Gives the shown document's scroll area the focus unless a text field has it. */
export function focusDocument(doc: Document = document): void {
  if (isTextField(doc.activeElement)) return;
  doc.querySelector<HTMLElement>('.preview-pane .rendered-scroll')?.focus({ preventScroll: true });
}

/** Starts following the shown document; the returned function stops it. */
export function startDocumentFocus(store: WorkspaceStore): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const unsubscribe = store.subscribe((next, prev, action) => {
    if (!showsDocument(next, prev, action)) return;
    // After the page has drawn the document the state now names.
    clearTimeout(timer);
    timer = setTimeout(() => focusDocument(), 0);
  });
  return () => {
    clearTimeout(timer);
    unsubscribe();
  };
}
