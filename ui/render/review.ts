// Review marking of the rendered view: top-level blocks that are new since the last commit
// get `diff-block-added`, edited ones `diff-block-modified`, and blocks that were deleted
// are shown again, faded, as `diff-ghost` elements where they used to be.
//
// The rendered view runs the marking after every insertion of HTML and whenever the review
// inputs change; each run first clears what the previous one placed. The baseline goes
// through the same sanitising renderer as the document, so the HTML placed into ghosts is
// as safe as the document's own.
import { diffBlocks } from './diff';
import { renderMarkdown } from './markdown';

export interface ReviewState {
  /** The effective review flag: review mode is on and the document can be reviewed. */
  active: boolean;
  /** The committed text; null while it is being fetched or when the file has none. */
  baseline: string | null;
  /** The current Markdown text of the document. */
  current: string;
  editMode: boolean;
  /** `renderMarkdown(current)` when the caller already has it; rendered here otherwise. */
  html?: string;
}

const ADDED = 'diff-block-added';
const MODIFIED = 'diff-block-modified';
const GHOST = 'diff-ghost';
const REMOVED = 'diff-block-removed';

/** Removes every ghost and mark a previous run placed in `content`. */
export function clearReviewMarks(content: HTMLElement): void {
  for (const ghost of Array.from(content.children)) {
    if (ghost.classList.contains(GHOST)) ghost.remove();
  }
  for (const el of Array.from(content.querySelectorAll(`.${ADDED}, .${MODIFIED}`))) {
    el.classList.remove(ADDED, MODIFIED);
    if (el.classList.length === 0) el.removeAttribute('class');
  }
}

/**
 * Clears, then marks `content` (the element holding the rendered HTML of `state.current`)
 * against the baseline. Nothing is marked in edit mode, outside review, without a
 * baseline, when the baseline equals the current text, or when the documents are too
 * large to compare.
 */
export function applyReviewMarks(content: HTMLElement, state: ReviewState): void {
  clearReviewMarks(content);
  const { active, baseline, current, editMode } = state;
  if (editMode || !active || baseline === null || baseline === current) return;

  const diff = diffBlocks(state.html ?? renderMarkdown(current), renderMarkdown(baseline));
  if (diff.tooLarge) return;

  // Other decorations change only the inside of blocks, so the element children are the
  // blocks of the current rendering, in order.
  const blocks = Array.from(content.children);
  for (const [index, mark] of diff.marks) {
    blocks[index]?.classList.add(mark === 'added' ? ADDED : MODIFIED);
  }
  // Removals come grouped by position, in order; inserting each before its anchor keeps
  // that order, and one without an anchor goes to the end.
  const doc = content.ownerDocument;
  for (const removal of diff.removals) {
    const ghost = doc.createElement('div');
    ghost.className = `${GHOST} ${REMOVED}`;
    ghost.setAttribute('contenteditable', 'false');
    ghost.innerHTML = removal.html;
    content.insertBefore(ghost, blocks[removal.beforeIndex] ?? null);
  }
}

/**
 * The marking as a hook for the rendered view: call it with the content element after each
 * insertion; the function it returns clears the marks (before the next run, or when the
 * view goes away). Make a new hook whenever a field of `state` changes.
 */
export function makeReviewHook(state: ReviewState): (content: HTMLElement) => () => void {
  return (content) => {
    applyReviewMarks(content, state);
    return () => clearReviewMarks(content);
  };
}

export interface BaselineAnswer {
  path: string;
  text: string | null;
}

export interface BaselineRequests {
  /** Asks for the baseline of `path`; answers to earlier requests are dropped from now on. */
  request(path: string): void;
  /** Drops the answer of every request still outstanding. */
  cancel(): void;
}

/**
 * Baseline requests whose answers count only while nothing has changed since they were
 * made: a new request or a cancel makes every answer still on its way stale, and a stale
 * answer is dropped. A failed request delivers nothing.
 */
export function baselineRequests(
  onAnswer: (answer: BaselineAnswer) => void,
  fetch: (path: string) => Promise<string | null>,
): BaselineRequests {
  let generation = 0;
  return {
    request(path) {
      const mine = ++generation;
      fetch(path).then(
        (text) => {
          if (mine === generation) onAnswer({ path, text: typeof text === 'string' ? text : null });
        },
        () => {},
      );
    },
    cancel() {
      generation++;
    },
  };
}
