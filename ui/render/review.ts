// Review marking of the rendered view: top-level blocks that are new since the last commit
// get `diff-block-added`, edited ones `diff-block-modified`, and blocks that were deleted
// are shown again, faded, as `diff-ghost` elements where they used to be.
//
// The rendered view runs the marking after every insertion of HTML and whenever the review
// inputs change; each run first clears what the previous one placed. The baseline goes
// through the same sanitising renderer as the document, so the HTML placed into ghosts is
// as safe as the document's own.
//
// Short documents are compared at once, within the pass that inserted them, so their marks
// never flicker. Longer ones would hold the window for seconds: their two texts are rendered
// and their blocks aligned in a worker, while the page only sanitizes and reads the rendered
// pieces, a few at a time between frames, and places the marks once the comparison is back.
import { diffBlockLists, diffBlocks, makeBlock, parsingContainer, splitBlocks, type BlockKey, type BlockListDiff, type DiffResult } from './diff';
import { renderMarkdown, renderUnsanitizedChunks } from './markdown';
import { sanitizeHtml } from './sanitize';
import { contentBlocks } from './blocks';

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
  /** Shown above the document when it differs from its baseline in too many blocks to compare. */
  tooLargeNotice?: string;
  /** Called when marks were placed later than the call that asked for them (long documents). */
  onLateMarks?: () => void;
}

/** Sizes of the review work; tests lower them to reach the long-document path with short fixtures. */
export const reviewTuning = {
  /** Texts (current and baseline together) up to this many characters are compared at once. */
  syncChars: 16 * 1024,
  /** Source characters per piece the worker renders. */
  chunkChars: 16 * 1024,
  /** Page work between two yields to the window. */
  sliceMs: 30,
};

const ADDED = 'diff-block-added';
const MODIFIED = 'diff-block-modified';
const GHOST = 'diff-ghost';
const REMOVED = 'diff-block-removed';
const NOTICE = 'diff-notice';
/**
 * On the content element while review applies: "comparing" while a long document is being
 * compared, "marked" once its marks are in, "too-large" when it could not be compared.
 */
const STATUS = 'data-review';

/** Removes every ghost and mark a previous run placed in `content`. */
export function clearReviewMarks(content: HTMLElement): void {
  content.removeAttribute(STATUS);
  // Most passes have nothing to clear: one query tells, where a look at every block of a long
  // document would cost tens of milliseconds.
  if (!content.querySelector(`.${GHOST}, .${NOTICE}, .${ADDED}, .${MODIFIED}`)) return;
  for (const ghost of contentBlocks(content)) {
    if (ghost.classList.contains(GHOST) || ghost.classList.contains(NOTICE)) ghost.remove();
  }
  for (const el of Array.from(content.querySelectorAll(`.${ADDED}, .${MODIFIED}`))) {
    el.classList.remove(ADDED, MODIFIED);
    if (el.classList.length === 0) el.removeAttribute('class');
  }
}

/** Whether the state asks for marks at all. */
function wanted(state: ReviewState): state is ReviewState & { baseline: string } {
  const { active, baseline, current, editMode } = state;
  return !editMode && active && baseline !== null && baseline !== current;
}

/**
 * Places a diff on `content`, whose blocks (see `contentBlocks`) are those of the current
 * rendering in order (other decorations change only the inside of blocks).
 */
function placeMarks(content: HTMLElement, diff: DiffResult, notice: string | undefined): void {
  const doc = content.ownerDocument;
  if (diff.tooLarge) {
    content.setAttribute(STATUS, 'too-large');
    // Saying so, rather than showing no marks, keeps an unmarked document from reading as unchanged.
    if (notice) {
      const note = doc.createElement('div');
      note.className = NOTICE;
      note.setAttribute('role', 'status');
      note.setAttribute('contenteditable', 'false');
      note.textContent = notice;
      content.insertBefore(note, content.firstChild);
    }
    return;
  }
  const steps = markSteps(content, diff);
  for (const step of steps) step();
  content.setAttribute(STATUS, 'marked');
}

/** The steps that place a diff's marks and ghosts, in the order of the blocks. */
function markSteps(content: HTMLElement, diff: DiffResult): (() => void)[] {
  const doc = content.ownerDocument;
  const blocks = contentBlocks(content);
  const steps: (() => void)[] = [];
  for (const [index, mark] of diff.marks) steps.push(() => blocks[index]?.classList.add(mark === 'added' ? ADDED : MODIFIED));
  // Removals come grouped by position, in order; inserting each before its anchor keeps
  // that order, and one without an anchor goes to the end.
  for (const removal of diff.removals) {
    steps.push(() => {
      const ghost = doc.createElement('div');
      ghost.className = `${GHOST} ${REMOVED}`;
      ghost.setAttribute('contenteditable', 'false');
      ghost.innerHTML = removal.html;
      // Before its anchor, in the anchor's part when the blocks are grouped.
      const anchor = blocks[removal.beforeIndex];
      if (anchor?.parentNode) anchor.parentNode.insertBefore(ghost, anchor);
      else content.appendChild(ghost);
    });
  }
  return steps;
}

/**
 * Places a long document's diff a slice per frame: every mark changes its block's box, and
 * thousands of them laid out in one frame hold the window for most of a second. Resolves
 * once all are in, or with false when `stopped` said so between two frames.
 */
async function placeMarksInSlices(content: HTMLElement, diff: DiffResult, notice: string | undefined, stopped: () => boolean): Promise<boolean> {
  if (diff.tooLarge) {
    placeMarks(content, diff, notice);
    return true;
  }
  const steps = markSteps(content, diff);
  // New HTML going in meanwhile replaces the blocks the steps hold.
  const first = contentBlocks(content)[0];
  let next = 0;
  while (next < steps.length) {
    const start = performance.now();
    do steps[next++]!();
    while (next < steps.length && (next % 64 !== 0 || performance.now() - start < reviewTuning.sliceMs));
    if (next < steps.length) {
      await new Promise<void>((resolve) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => resolve()) : setTimeout(resolve, 0)));
      if (stopped()) return false;
      if (content.getAttribute(STATUS) !== 'comparing' || !(first && content.contains(first))) {
        content.removeAttribute(STATUS);
        return false;
      }
    }
  }
  content.setAttribute(STATUS, 'marked');
  return true;
}

/**
 * Clears, then marks `content` (the element holding the rendered HTML of `state.current`)
 * against the baseline, all at once. Nothing is marked in edit mode, outside review, without
 * a baseline, or when the baseline equals the current text; documents that differ in too many
 * blocks to compare get the notice instead.
 */
export function applyReviewMarks(content: HTMLElement, state: ReviewState): void {
  clearReviewMarks(content);
  if (!wanted(state)) return;
  placeMarks(content, diffBlocks(state.html ?? renderMarkdown(state.current), renderMarkdown(state.baseline)), state.tooLargeNotice);
}

/**
 * Clears, then marks `content` as `applyReviewMarks` does: at once for short documents, and
 * for long ones without holding the window, the marks arriving later. Returns a function that
 * stops a comparison still under way (its marks are then never placed).
 */
export function startReviewMarks(content: HTMLElement, state: ReviewState): () => void {
  if (!wanted(state) || state.current.length + state.baseline.length <= reviewTuning.syncChars) {
    applyReviewMarks(content, state);
    return () => {};
  }
  clearReviewMarks(content);
  content.setAttribute(STATUS, 'comparing');
  const comparison = compareOffThread(state.current, state.baseline);
  let stopped = false;
  void comparison.result.then((diff) => {
    if (stopped || !diff) return;
    // The view may have been given other content meanwhile without this run being stopped
    // yet (a new text still going in): a diff of other blocks must not land on it.
    if (content.getAttribute(STATUS) !== 'comparing' || contentBlocks(content).length !== diff.blocks) {
      content.removeAttribute(STATUS);
      return;
    }
    void placeMarksInSlices(content, diff.result, state.tooLargeNotice, () => stopped).then((placed) => placed && state.onLateMarks?.());
  });
  return () => {
    stopped = true;
    comparison.cancel();
    if (content.getAttribute(STATUS) === 'comparing') content.removeAttribute(STATUS);
  };
}

/**
 * The marking as a hook for the rendered view: call it with the content element after each
 * insertion; the function it returns clears the marks (before the next run, or when the
 * view goes away). Make a new hook whenever a field of `state` changes.
 */
export function makeReviewHook(state: ReviewState): (content: HTMLElement) => () => void {
  return (content) => {
    const stop = startReviewMarks(content, state);
    return () => {
      stop();
      clearReviewMarks(content);
    };
  };
}

// The comparison of long documents. The worker renders Markdown and aligns block lists; the
// page reads the blocks of the rendered pieces (reading HTML needs a document, which a worker
// has not).

export type ToReviewWorker =
  | { job: number; kind: 'render'; texts: string[]; chunkChars: number }
  | { job: number; kind: 'diff'; before: string; after: string };
export type FromReviewWorker =
  | { job: number; kind: 'render'; pieces: string[][] }
  | { job: number; kind: 'diff'; diff: BlockListDiff }
  | { job: number; error: string };

/** What the worker does for a message; the page does the same where no worker runs. */
export function answerReviewMessage(msg: ToReviewWorker): FromReviewWorker {
  try {
    if (msg.kind === 'render') return { job: msg.job, kind: 'render', pieces: msg.texts.map((t) => renderUnsanitizedChunks(t, msg.chunkChars)) };
    return { job: msg.job, kind: 'diff', diff: diffBlockLists(unpackKeys(msg.before), unpackKeys(msg.after)) };
  } catch (err) {
    return { job: msg.job, error: err instanceof Error ? err.message : String(err) };
  }
}

// Block keys cross to the worker as one string: copying it costs far less than copying
// thousands of small objects. A block's text has no line breaks (white space is collapsed).
function packKeys(blocks: readonly BlockKey[]): string {
  return blocks.map((b) => `${b.tag}\u0000${b.text}`).join('\n');
}

function unpackKeys(packed: string): BlockKey[] {
  if (packed === '') return [];
  return packed.split('\n').map((line) => {
    const cut = line.indexOf('\u0000');
    return { tag: line.slice(0, cut), text: line.slice(cut + 1) };
  });
}

interface Comparison {
  /** The diff and the number of current blocks it was made for; null when stopped or failed. */
  result: Promise<{ result: DiffResult; blocks: number } | null>;
  cancel: () => void;
}

let workerBroken = false;
let nextJob = 1;

function startWorker(): Worker | null {
  if (workerBroken || typeof Worker === 'undefined') return null;
  try {
    return new Worker(new URL('./review.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    workerBroken = true;
    return null;
  }
}

class Stopped extends Error {}

function compareOffThread(current: string, baseline: string): Comparison {
  const job = nextJob++;
  let stopped = false;
  // One worker per comparison, stopped when it is done: parsing megabytes leaves its heap large.
  let worker = startWorker();
  const waiting = new Map<string, (reply: FromReviewWorker) => void>();
  const onPage = (msg: ToReviewWorker) => {
    setTimeout(() => waiting.get(msg.kind)?.(answerReviewMessage(msg)), 0);
  };
  if (worker) {
    worker.onmessage = (event: MessageEvent<FromReviewWorker>) => {
      const reply = event.data;
      if (reply.job !== job) return;
      for (const answer of waiting.values()) answer(reply);
    };
  }
  const ask = <K extends ToReviewWorker['kind']>(msg: Extract<ToReviewWorker, { kind: K }>) =>
    new Promise<Extract<FromReviewWorker, { kind: K }>>((resolve, reject) => {
      waiting.clear();
      waiting.set(msg.kind, (reply) => {
        waiting.clear();
        if (stopped) reject(new Stopped());
        else if ('error' in reply) reject(new Error(reply.error));
        else resolve(reply as Extract<FromReviewWorker, { kind: K }>);
      });
      if (!worker) return onPage(msg);
      worker.onerror = () => {
        // The worker could not load or crashed: the page does this step, and the next ones.
        workerBroken = true;
        worker?.terminate();
        worker = null;
        onPage(msg);
      };
      worker.postMessage(msg);
    });

  const run = async () => {
    const rendered = await ask<'render'>({ job, kind: 'render', texts: [current, baseline], chunkChars: reviewTuning.chunkChars });
    const [after, before] = await readBlocks(rendered.pieces, () => stopped);
    const { diff } = await ask<'diff'>({ job, kind: 'diff', before: packKeys(before), after: packKeys(after) });
    return {
      blocks: after.length,
      result: {
        marks: new Map(diff.marks),
        removals: diff.removals.map(([beforeIndex, index]) => ({ beforeIndex, html: before[index]!.ghostHtml() })),
        tooLarge: diff.tooLarge,
      },
    };
  };
  const result = run().then(
    (r) => r,
    (err: unknown) => {
      if (!(err instanceof Stopped)) console.error('Review comparison failed:', err);
      return null;
    },
  );
  void result.finally(() => worker?.terminate());
  return {
    result,
    cancel: () => {
      stopped = true;
      worker?.terminate();
      for (const answer of waiting.values()) answer({ job, error: 'stopped' });
    },
  };
}

/** A block of a long document; the HTML a ghost shows is sanitized only for blocks that are shown. */
interface ReadBlock extends BlockKey {
  ghostHtml: () => string;
}

/**
 * Every tag the renderer itself writes. The sanitizer keeps such elements with all their text,
 * so a block made of them alone (and no comments, which could make the sanitizer drop an
 * element) has the same text sanitized or not, and is read without sanitizing it. Blocks
 * with anything else (raw HTML of the document) are sanitized before they are read.
 */
const RENDERER_TAGS = new Set(
  'a blockquote br code del div em h1 h2 h3 h4 h5 h6 hr img input li ol p path pre s section span strong sub sup svg table tbody td th thead tr ul'.split(' '),
);

function needsSanitizing(el: Element): boolean {
  if (!RENDERER_TAGS.has(el.localName)) return true;
  const walker = el.ownerDocument.createTreeWalker(el, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_COMMENT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.COMMENT_NODE || !RENDERER_TAGS.has((node as Element).localName)) return true;
  }
  return false;
}

/** The blocks of each list of rendered pieces, read a few at a time between yields. */
async function readBlocks(lists: string[][], stopped: () => boolean): Promise<ReadBlock[][]> {
  let sliceStart = performance.now();
  const pause = async () => {
    if (performance.now() - sliceStart <= reviewTuning.sliceMs) return;
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (stopped()) throw new Stopped();
    sliceStart = performance.now();
  };
  const out: ReadBlock[][] = [];
  for (const pieces of lists) {
    const blocks: ReadBlock[] = [];
    for (const piece of pieces) {
      await pause();
      // Parsed into an inert document: nothing loads or runs.
      const parsed = parsingContainer();
      parsed.innerHTML = piece;
      for (const el of Array.from(parsed.children)) {
        await pause();
        if (needsSanitizing(el)) {
          // Sanitized where it stands: at the very start of a text, an element the parser
          // would move into the head (a style element) is not kept; anywhere else, after
          // another block, it is. A stand-in block in front gives the same position.
          const first = blocks.length === 0 && el === parsed.firstElementChild;
          const sanitized = splitBlocks(sanitizeHtml(first ? el.outerHTML : `<hr>${el.outerHTML}`)).slice(first ? 0 : 1);
          for (const block of sanitized) blocks.push({ tag: block.tag, text: block.text, ghostHtml: () => block.html });
        } else {
          const { tag, text } = makeBlock(el.localName, el.textContent ?? '', '');
          blocks.push({ tag, text, ghostHtml: () => sanitizeHtml(el.outerHTML) });
        }
      }
    }
    out.push(blocks);
  }
  return out;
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
