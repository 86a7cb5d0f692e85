// Letting a closed document go. Taking a long document out of the page in one step frees its
// millions of nodes in one step too: the page froze for seconds (minutes past a few hundred
// megabytes) when such a tab closed. The content element is taken out of the page at once, so
// the window can show what comes next, and its nodes are then dropped a few hundred at a time
// while the page is idle. A node that nothing else holds is freed as it is dropped, so the
// memory comes back in parts rather than in one pass of the collector.

/** How long one slice of dropping may take, in milliseconds. */
export const RELEASE_SLICE_MS = 6;
/** A node with more children than this is taken apart before it is dropped. */
export const RELEASE_BRANCH = 64;

type Turn = (work: () => void) => void;

const idleTurn: Turn = (work) => {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(work, { timeout: 500 });
  else setTimeout(work, 0);
};

/**
 * Drops nodes of `root`, last first, until it is empty or `budgetMs` has passed. A node whose
 * own children, or whose last child's children, are many is entered rather than dropped whole,
 * so that no single removal frees a large part of the document. True once `root` is empty.
 */
export function dropSome(root: Node, budgetMs: number, now: () => number = () => performance.now()): boolean {
  const end = now() + budgetMs;
  for (let n = 1; root.lastChild; n++) {
    let node: Node = root.lastChild;
    while (node.lastChild && (node.childNodes.length > RELEASE_BRANCH || node.lastChild.childNodes.length > RELEASE_BRANCH)) {
      node = node.lastChild;
    }
    node.parentNode!.removeChild(node);
    if (n % 32 === 0 && now() >= end) break;
  }
  return root.lastChild === null;
}

/**
 * Takes `content` out of the page and empties it in idle slices. Resolves once it is empty.
 */
export function releaseContent(content: Element, turn: Turn = idleTurn): Promise<void> {
  content.remove();
  return new Promise((resolve) => {
    const step = () => {
      if (dropSome(content, RELEASE_SLICE_MS)) resolve();
      else turn(step);
    };
    if (content.lastChild) turn(step);
    else resolve();
  });
}
