// Review mode in the workspace: whether the active document can be reviewed, fetching its
// committed text whenever that question or the document changes, and the marking hook the
// rendered view runs.
import { useMemo } from 'react';
import { gitBaseline } from '../../bridge/services';
import { baselineRequests, makeReviewHook, type BaselineRequests } from '../../render/review';
import { useStrings, useWorkspace } from '../state/context';
import { isMarkdown } from '../documents/documents';
import type { WorkspaceState, WorkspaceStore } from '../state/store';
import type { Tab } from '../state/types';

/** A Markdown document of its own (not a converted one) is active. */
export function canReview(state: WorkspaceState): boolean {
  const tab = state.tabs.find((t) => t.path === state.activeTab);
  return !!tab && isMarkdown(tab.path) && !tab.converted;
}

/** The path whose baseline is wanted now, or null when review is off or cannot apply. */
export function baselineTarget(state: WorkspaceState): string | null {
  return state.reviewMode && canReview(state) && state.activeTab ? state.activeTab : null;
}

/**
 * Keeps `baseline` in step with review mode: on every change of the review flag, of
 * `canReview` or of the active tab, the old baseline is cleared and the new one requested;
 * an answer that arrives after a newer change is dropped. A failed request leaves null.
 */
export function startReview(store: WorkspaceStore, requests?: BaselineRequests): () => void {
  const pending =
    requests ??
    baselineRequests((answer) => {
      if (baselineTarget(store.getState()) === answer.path) store.dispatch({ type: 'baseline/set', baseline: answer });
    }, gitBaseline);
  let key = '';
  const sync = (state: WorkspaceState) => {
    const next = `${state.reviewMode}|${canReview(state)}|${state.activeTab ?? ''}`;
    if (next === key) return;
    key = next;
    pending.cancel();
    if (state.baseline !== null) store.dispatch({ type: 'baseline/set', baseline: null });
    const target = baselineTarget(state);
    if (target) pending.request(target);
  };
  sync(store.getState());
  const unsubscribe = store.subscribe((next) => sync(next));
  return () => {
    unsubscribe();
    pending.cancel();
  };
}

/**
 * The marking hook for the rendered view of `tab`; a new one whenever an input changes.
 * Always a hook, so that switching review off runs it once more to clear the marks.
 * `onLateMarks` is told when a long document's marks arrive after the view's own pass (the
 * outline reads the headings again: removed headings are shown among them).
 */
export function useReviewHook(tab: Tab, onLateMarks?: () => void): (content: HTMLElement) => void {
  const state = useWorkspace();
  const { t } = useStrings();
  const active = state.reviewMode && canReview(state);
  const baseline = state.baseline && state.baseline.path === tab.path ? state.baseline.text : null;
  const { editing } = state;
  const tooLargeNotice = t('review.tooLarge');
  return useMemo(
    () => makeReviewHook({ active, baseline, current: tab.content, editMode: editing, tooLargeNotice, onLateMarks }),
    [active, baseline, tab.content, editing, tooLargeNotice, onLateMarks],
  );
}
