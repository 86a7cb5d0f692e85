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
  longListItems: 1000,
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
  plainLongLists(rest);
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

/** The bullets of unordered lists by depth, as WebKit draws them: disc, circle, square. */
const BULLETS = ['\u2022', '\u25e6', '\u25aa'];
const NO_MARKER = /(?:^|;)\s*list-style(?:-type)?\s*:\s*none/i;

/** How many lists enclose `list` within the fragment. */
function listDepth(list: Element): number {
  let depth = 0;
  for (let el = list.parentElement; el; el = el.parentElement) if (el.localName === 'ul' || el.localName === 'ol') depth++;
  return depth;
}

/**
 * Where an item's marker goes: its first paragraph when the item opens with one (the marker
 * stands on that paragraph's first line), else the item itself.
 */
function markerHolder(item: Element): Element {
  for (let node = item.firstChild; node; node = node.nextSibling) {
    if (node.nodeType === 3 && !/\S/.test(node.nodeValue ?? '')) continue;
    return node.nodeType === 1 && (node as Element).localName === 'p' ? (node as Element) : item;
  }
  return item;
}

/**
 * Writes the marker of every item of a long list into the item (`data-marker`): the number an
 * ordered list shows (its start, counting down when reversed, and items that set their own
 * value), or the bullet of an unordered list at its depth; nothing for items that show no
 * marker (task items). Returns false, leaving the list as it is, for a list numbered in any
 * other style.
 */
function writeMarkers(list: Element, items: Element[]): boolean {
  if (list.localName === 'ul') {
    const bullet = BULLETS[Math.min(listDepth(list), BULLETS.length - 1)]!;
    for (const item of items) markerHolder(item).setAttribute('data-marker', NO_MARKER.test(item.getAttribute('style') ?? '') ? '' : bullet);
    return true;
  }
  const type = list.getAttribute('type');
  if (type !== null && type !== '1') return false;
  const reversed = list.hasAttribute('reversed');
  const start = Number.parseInt(list.getAttribute('start') ?? '', 10);
  let n = Number.isFinite(start) ? start : reversed ? items.length : 1;
  for (const item of items) {
    const value = Number.parseInt(item.getAttribute('value') ?? '', 10);
    if (Number.isFinite(value)) n = value;
    markerHolder(item).setAttribute('data-marker', NO_MARKER.test(item.getAttribute('style') ?? '') ? '' : `${n}.`);
    n += reversed ? -1 : 1;
  }
  return true;
}

/** Shows every list of more than `longListItems` items with written markers (see `deferLongLists`). */
function plainLongLists(root: ParentNode): void {
  for (const list of root.querySelectorAll('ol, ul')) {
    if (list.children.length <= insertion.longListItems) continue;
    if (writeMarkers(list, Array.from(list.children))) list.classList.add('long-list');
  }
}

/** Puts the HTML of a short document into the content element at once. */
export function insertAtOnce(content: HTMLElement, html: string): void {
  const template = content.ownerDocument.createElement('template');
  template.innerHTML = html;
  plainLongLists(template.content);
  content.replaceChildren(template.content);
}

/**
 * Takes the items of long lists out of a fragment, past the first `listBatch`, and returns the
 * steps that put them back a batch at a time. WebKit gives every list item a place in the
 * document's list numbering, in time that grows with the square of the items of the document
 * (20,000 footnotes: seconds; 480,000 empty items: minutes), whether they arrive at once or in
 * batches. A list of more than `longListItems` items therefore shows its items as plain blocks
 * with the marker written into each (see `writeMarkers` and `long-list` in document.css),
 * which costs the same per item however long the list is; its batches then share the slices'
 * budget like any other step. A shorter list keeps WebKit's own markers and gets its items a
 * batch per slice: batches laid out together would cost as much as the whole list at once.
 */
function deferLongLists(fragment: DocumentFragment): (() => number)[] {
  const steps: (() => number)[] = [];
  const batch = insertion.listBatch;
  for (const list of fragment.querySelectorAll('ol, ul')) {
    if (list.children.length <= batch) continue;
    const items = Array.from(list.children);
    const plain = items.length > insertion.longListItems && writeMarkers(list, items);
    if (plain) list.classList.add('long-list');
    const rest = items.slice(batch);
    for (const item of rest) item.remove();
    for (let i = 0; i < rest.length; i += batch) {
      const some = rest.slice(i, i + batch);
      steps.push(() => {
        list.append(...some);
        // What a batch of plain items covers, as characters of HTML, for the slice's budget.
        return plain ? some.reduce((sum, item) => sum + (item.textContent?.length ?? 0) + 16, 0) : LAYOUT_ALONE;
      });
    }
  }
  return steps;
}

/**
 * Takes the blocks of over-long lines (`pre.long-line`, each a run of spans of a few thousand
 * characters) out of a fragment, past the first `chunkChars` of text, and returns the steps
 * that put them back about `chunkChars` a frame: a megabyte of text laid out in one frame
 * holds the window for a second or more.
 */
function deferLongLines(fragment: DocumentFragment): (() => number)[] {
  const steps: (() => number)[] = [];
  for (const pre of fragment.querySelectorAll('pre.long-line')) {
    let kept = 0;
    let cut: ChildNode | null = pre.firstChild;
    while (cut && kept < insertion.chunkChars) {
      kept += cut.textContent?.length ?? 0;
      cut = cut.nextSibling;
    }
    if (!cut) continue;
    // The tail comes out as one range: removing thousands of children one by one costs more.
    const range = pre.ownerDocument.createRange();
    range.setStartBefore(cut);
    range.setEndAfter(pre.lastChild!);
    const tail = range.extractContents();
    while (tail.firstChild) {
      const batch = pre.ownerDocument.createDocumentFragment();
      let chars = 0;
      while (tail.firstChild && chars < insertion.chunkChars) {
        chars += tail.firstChild.textContent?.length ?? 0;
        batch.appendChild(tail.firstChild);
      }
      steps.push(() => {
        pre.appendChild(batch);
        // Appending costs nothing; the layout that follows is the cost, so it has a frame of its own.
        return LAYOUT_ALONE;
      });
    }
  }
  return steps;
}

/** A piece this many times `chunkChars` long holds a block that could not be cut, such as a long list. */
const HUGE_PIECE = 4;
let heldLists = 0;

interface HeldList {
  key: string;
  tag: string;
  plain: boolean;
  items: Element[];
}

/**
 * Takes the items of long lists, past the first `listBatch`, out of a piece of HTML before it
 * is sanitized, so that no single step sanitizes hundreds of thousands of items (a list is one
 * block, and a piece cannot end inside it). The HTML is parsed inert (a template runs and loads
 * nothing); each list that keeps its first items is labelled so that its sanitized copy can be
 * found, and the held items are sanitized a batch at a time as they go in.
 */
function holdLongLists(piece: string, doc: Document): { html: string; held: HeldList[] } {
  const template = doc.createElement('template');
  template.innerHTML = piece;
  const root = template.content;
  const held: HeldList[] = [];
  const batch = insertion.listBatch;
  for (const list of root.querySelectorAll('ol, ul')) {
    // A list inside held items goes in with them.
    if (list.children.length <= batch || !root.contains(list)) continue;
    const items = Array.from(list.children);
    const plain = items.length > insertion.longListItems && writeMarkers(list, items);
    if (plain) list.classList.add('long-list');
    const rest = items.slice(batch);
    for (const item of rest) item.remove();
    const key = `${++heldLists}-${Math.random().toString(36).slice(2)}`;
    list.setAttribute('data-held-list', key);
    held.push({ key, tag: list.localName, plain, items: rest });
  }
  return { html: held.length ? template.innerHTML : piece, held };
}

/** The steps that sanitize the held items of `list` and put them in, a batch at a time. */
function heldItemSteps(list: Element, { tag, plain, items }: HeldList, onPiece?: (fragment: DocumentFragment) => void): (() => number)[] {
  const steps: (() => number)[] = [];
  const batch = insertion.listBatch;
  for (let i = 0; i < items.length; i += batch) {
    const some = items.slice(i, i + batch);
    steps.push(() => {
      const html = `<${tag}>${some.map((item) => item.outerHTML).join('')}</${tag}>`;
      const fragment = sanitizeToFragment(html);
      spaceCjkLatin(fragment);
      onPiece?.(fragment);
      const clean = fragment.firstElementChild;
      if (clean) list.append(...Array.from(clean.children));
      return plain ? html.length : LAYOUT_ALONE;
    });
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
 * long lists follow their piece in batches (see `deferLongLists`). Returns the function that
 * abandons the insertion.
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
    const { html, held } = piece.length > HUGE_PIECE * insertion.chunkChars ? holdLongLists(piece, content.ownerDocument) : { html: piece, held: [] };
    const fragment = sanitizeToFragment(html);
    spaceCjkLatin(fragment);
    const later = deferLongLists(fragment);
    later.push(...deferLongLines(fragment));
    for (const h of held) {
      const list = fragment.querySelector(`[data-held-list="${h.key}"]`);
      list?.removeAttribute('data-held-list');
      // A list the sanitizer removed takes its items with it.
      if (list) later.push(...heldItemSteps(list, h, onPiece));
    }
    onPiece?.(fragment);
    content.appendChild(fragment);
    steps.splice(next, 0, ...later);
    return html.length;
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
