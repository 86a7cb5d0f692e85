// Letting a closed document go. A long document dropped whole is freed whole too, its millions
// of nodes in one step that holds the window for seconds. The content element is taken out of
// the page at once, so the window can show what comes next, and its nodes are then dropped a
// few hundred at a time between the page's other work.
//
// Most of a long document's nodes were reached by script while it was decorated, and a node
// reached by script lives until the page's collector has run. The collector runs as the page
// allocates, in proportion to what the page held at its last full run: with a long document
// just gone, an idle page would keep its gigabytes until the reader had done a good deal more.
// After a long document, the page therefore allocates a little short-lived scratch in each of a
// series of slices until the collector has taken the content element, or for half a minute at most.

/**
 * A document this large is not taken apart when it leaves the view: the page is replaced by a
 * fresh one in a new process instead, when the workspace can hand over all it holds. Freed,
 * the gigabytes of such a document go back to the system a page at a time, and each page
 * given back splits the process's memory map; past the kernel's limit on mappings WebKit's
 * allocator retries until the map shrinks again. A generated 10 MB document (about a million
 * elements, some 4 GB) closed that way kept the page from drawing for 14 s, and 3 GB were
 * still taken afterwards; 480,000 empty list items (1.3 GB) stay well below the limit.
 */
export const renewal = {
  /** Elements in the content from which the page is replaced rather than the content let go. */
  elements: 600_000,
  /**
   * Set by the workspace: starts replacing the page and returns true, or returns false when
   * the page cannot be replaced now (the editor comes next, an export is under way). Should
   * the replacement fail, `resume` is called, and the caller lets its document go after all.
   */
  instead: null as null | ((resume: () => void) => boolean),
};

/**
 * Whether the page is being replaced instead of letting `content` go: true when `content` holds
 * at least `renewal.elements` elements and the workspace has started the replacement. The
 * caller then leaves `content` as it is (the page ends with it), unless `resume` is called.
 */
export function renewedInstead(content: Element, resume: () => void): boolean {
  if (!renewal.instead) return false;
  if (content.getElementsByTagName('*').length < renewal.elements) return false;
  return renewal.instead(resume);
}

/** How long one slice of dropping may take, in milliseconds. */
export const RELEASE_SLICE_MS = 6;
/** A node with more children than this is taken apart before it is dropped. */
export const RELEASE_BRANCH = 64;

type Turn = (work: () => void) => void;

// Slices run as timer tasks rather than idle callbacks: an idle callback waits for idle time
// between frames, and after a 10 MB document closed one run saw no frame for over a minute,
// which would have kept the document's memory taken all that while. A slice is short enough
// for input and frames to come between two of them.
const nextTurn: Turn = (work) => setTimeout(work, 0);

/**
 * Drops nodes of `root`, last first, until it is empty or `budgetMs` has passed. A node whose
 * own children, or whose last child's children, are many is entered rather than dropped whole,
 * so that no single removal frees a large part of the document. True once `root` is empty.
 */
export function dropSome(root: Node, budgetMs: number, now: () => number = () => performance.now()): boolean {
  const end = now() + budgetMs;
  for (let n = 1; root.lastChild; n++) {
    let node: Node = root.lastChild;
    while (node.lastChild && (manyChildren(node) || manyChildren(node.lastChild))) {
      node = node.lastChild;
    }
    node.parentNode!.removeChild(node);
    if (n % 32 === 0 && now() >= end) break;
  }
  return root.lastChild === null;
}

/**
 * Whether `node` has more than `RELEASE_BRANCH` children, counted from its last one: the length
 * of a child list is counted afresh after every removal, which would make emptying a list of
 * tens of thousands of items take time growing with the square of their number.
 */
function manyChildren(node: Node): boolean {
  let child = node.lastChild;
  for (let n = 0; child; n++, child = child.previousSibling) if (n === RELEASE_BRANCH) return true;
  return false;
}

/** Empties `root` in slices, one per turn. */
function dropInParts(root: Node, turn: Turn): Promise<void> {
  return new Promise((resolve) => {
    const step = () => {
      if (dropSome(root, RELEASE_SLICE_MS)) resolve();
      else turn(step);
    };
    if (root.lastChild) turn(step);
    else resolve();
  });
}

/** Objects allocated in one slice of prompting, kept until the next slice. */
export const PROMPT_OBJECTS = 20_000;
/** Prompting stops after this long, whether or not the collector has run. */
export const PROMPT_LIMIT_MS = 30_000;

interface Watch {
  collected: boolean;
}
const registry =
  typeof FinalizationRegistry === 'function' ? new FinalizationRegistry<Watch>((watch) => (watch.collected = true)) : null;

/**
 * Allocates scratch in each turn until `watch` tells that its target was collected, or until
 * `limitMs` has passed. Resolves with whether the target was collected. Kept apart from the
 * target's own scope: a closure that could reach the target would keep it alive.
 */
export function promptCollection(
  watch: Watch,
  turn: Turn = nextTurn,
  now: () => number = () => performance.now(),
  limitMs = PROMPT_LIMIT_MS,
): Promise<boolean> {
  const end = now() + limitMs;
  let scratch: { n: number; s: string }[] = [];
  return new Promise((resolve) => {
    const step = () => {
      scratch = [];
      if (watch.collected || now() >= end) {
        resolve(watch.collected);
        return;
      }
      for (let i = 0; i < PROMPT_OBJECTS; i++) scratch.push({ n: i, s: `scratch ${i}` });
      turn(step);
    };
    turn(step);
  });
}

/**
 * Takes `content` out of the page and empties it in idle slices. With `prompt` (a long
 * document), the collector is then prompted until it has taken `content`. Resolves once the
 * content is empty and, with `prompt`, the prompting is over.
 */
export function releaseContent(content: Element, prompt = false, turn: Turn = nextTurn): Promise<void> {
  content.remove();
  const emptied = dropInParts(content, turn);
  if (!prompt || !registry) return emptied;
  const watch: Watch = { collected: false };
  registry.register(content, watch);
  return promptAfter(emptied, watch, turn);
}

function promptAfter(emptied: Promise<void>, watch: Watch, turn: Turn): Promise<void> {
  return emptied.then(() => promptCollection(watch, turn)).then(() => undefined);
}
