// Scheduling of the insertion of rendered HTML into the content element. Short documents go in
// at once; long ones a slice per frame, so that no single layout covers the whole document and
// the window keeps answering while they arrive.
import { sanitizeToFragment } from './sanitize';
import { spaceCjkLatin } from './decorations';

/**
 * Documents whose HTML is longer than `chunkChars` are inserted in slices of about that size,
 * one per frame; shorter ones at once. Only small documents, of at most `offThreadChars`
 * characters, are rendered whole on the UI thread: every longer one is rendered off it in
 * pieces of about `chunkChars` of source, while its first `openingChars` or so are rendered at
 * once and stand in until the pieces arrive, which are then sanitized and inserted a slice per
 * frame (see `insertPieces`). Rendering an everyday page of a few hundred kilobytes on the UI
 * thread would freeze the window for seconds.
 */
export const insertion = {
  chunkChars: 64 * 1024,
  offThreadChars: 32 * 1024,
  openingChars: 16 * 1024,
  frameBudgetMs: 40,
  minSliceMs: 12,
  frameTargetMs: 80,
  listBatch: 500,
};

export const nextFrame = (fn: () => void): number =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(fn) : (setTimeout(fn, 16) as unknown as number);
export const cancelFrame = (id: number): void =>
  typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame(id) : clearTimeout(id);

/**
 * Moves the parsed blocks into the content element a slice per frame. `onSlice` runs after each
 * slice, `onDone` after the last. Returns the function that abandons the insertion.
 */
export function insertProgressively(content: HTMLElement, html: string, onSlice: () => void, onDone: () => void): () => void {
  const template = content.ownerDocument.createElement('template');
  template.innerHTML = html;
  const rest = template.content;
  // Blocks per slice, so that a slice holds about `chunkChars` of the HTML.
  const perSlice = Math.max(1, Math.ceil((rest.childNodes.length * insertion.chunkChars) / html.length));
  content.replaceChildren();
  let cancelled = false;
  let frame = 0;
  const slice = () => {
    for (let n = 0; n < perSlice && rest.firstChild; n++) content.appendChild(rest.firstChild);
    onSlice();
    if (!rest.firstChild) onDone();
    else frame = nextFrame(() => !cancelled && slice());
  };
  slice();
  return () => {
    cancelled = true;
    cancelFrame(frame);
  };
}

/** What an insertion step returns when its slice must end with it. */
const LAYOUT_ALONE = -1;

/**
 * Moves the items of long lists out of a fragment, past the first `listBatch`, and returns the
 * steps that put them back a batch at a time. WebKit lays out a list whose items all arrive at
 * once in time that grows with the square of their number (20,000 footnotes: 1.8 s for bare
 * items), while the same items added in batches take about a tenth of that per batch.
 */
function deferLongLists(fragment: DocumentFragment): (() => void)[] {
  const steps: (() => void)[] = [];
  const batch = insertion.listBatch;
  for (const list of fragment.querySelectorAll('ol, ul')) {
    if (list.children.length <= batch) continue;
    const rest = Array.from(list.children).slice(batch);
    for (const item of rest) item.remove();
    for (let i = 0; i < rest.length; i += batch) {
      const items = rest.slice(i, i + batch);
      steps.push(() => list.append(...items));
    }
  }
  return steps;
}

/**
 * Sanitizes and appends the pieces of a long document: at once as many as cover `firstChars`
 * of HTML (the stand-in they replace was about that long), then a slice per frame. The page
 * lays out each slice in its own frame, after the slice (forcing it inside the slice would lay
 * the same blocks out twice); the time from the end of one slice to the start of the next
 * tells how long that took, and each slice's length is set so that it and the layout that
 * follows it stay within `frameTargetMs`. Each piece is spaced between CJK and Latin text
 * before it goes in; spacing the whole document afterwards would lay all of it out once more.
 * `onPiece` sees each piece just before it goes in (to start colouring its code). The items of
 * long lists follow their piece in batches, one per slice: batches laid out together would
 * cost as much as the whole list at once. Returns the function that abandons the insertion.
 */
export function insertPieces(
  content: HTMLElement,
  pieces: string[],
  firstChars: number,
  onSlice: () => void,
  onDone: () => void,
  onPiece?: (fragment: DocumentFragment) => void,
): () => void {
  // Each step inserts something and tells how many characters of HTML that covered, or
  // LAYOUT_ALONE when the slice must end with it so that its layout is not shared.
  const steps: (() => number)[] = pieces.map((piece) => () => {
    const fragment = sanitizeToFragment(piece);
    spaceCjkLatin(fragment);
    const later = deferLongLists(fragment);
    onPiece?.(fragment);
    content.appendChild(fragment);
    steps.splice(next, 0, ...later.map((step) => () => (step(), LAYOUT_ALONE)));
    return piece.length;
  });
  let next = 0;
  let cancelled = false;
  let frame = 0;
  let budget = insertion.frameBudgetMs;
  let lastEnd = 0;
  let lastWork = 0;
  content.replaceChildren();
  const slice = (minChars: number) => {
    const start = performance.now();
    if (lastEnd > 0) {
      // The previous slice's work and the layout and painting that followed it, against the
      // frame's target: the next slice grows or shrinks in proportion.
      const frameMs = lastWork + (start - lastEnd);
      const scaled = (budget * insertion.frameTargetMs) / Math.max(1, frameMs);
      budget = Math.min(insertion.frameTargetMs, Math.max(insertion.minSliceMs, scaled));
    }
    let chars = 0;
    while (next < steps.length) {
      const covered = steps[next++]!();
      if (covered === LAYOUT_ALONE) break;
      chars += covered;
      if (chars >= minChars && performance.now() - start >= budget) break;
    }
    onSlice();
    lastEnd = performance.now();
    lastWork = lastEnd - start;
    if (next >= steps.length) onDone();
    else frame = nextFrame(() => !cancelled && slice(0));
  };
  slice(firstChars);
  return () => {
    cancelled = true;
    cancelFrame(frame);
  };
}
