// Scheduling of the insertion of rendered HTML into the content element. Short documents go in
// at once; long ones a slice per frame, so that no single layout covers the whole document and
// the window keeps answering while they arrive.
import { sanitizeToFragment } from './sanitize';
import { spaceCjkLatin } from './decorations';
import type { PieceFeed } from './renderClient';
import { appendInParts } from './blocks';

/**
 * Documents whose HTML is longer than `chunkChars` are inserted in slices of about that size,
 * one per frame; shorter ones at once. Only small documents, of at most `offThreadChars`
 * characters, are rendered whole on the UI thread: every longer one is rendered off it in
 * pieces of about `chunkChars` of source, while its first `openingChars` or so are rendered at
 * once and stand in until the pieces arrive, which are then sanitized and inserted a slice per
 * frame (see `insertPieces`). Rendering an everyday page of a few hundred kilobytes on the UI
 * thread would freeze the window for seconds. The items of a list go in `listBatch` at a time;
 * past `longListItems` they show written markers, and past `liveListItems` they go in by parts
 * (see `insertPieces`).
 */
export const insertion = {
  chunkChars: 64 * 1024,
  /** Documents up to this many characters come from the worker in pieces of `smallPieceChars`. */
  smallPiecesUpTo: 2 * 1024 * 1024,
  /** The source of each such piece, in characters. */
  smallPieceChars: 4 * 1024,
  offThreadChars: 32 * 1024,
  /**
   * A longer text goes to the render worker in parts of this many characters, a task each:
   * copying 10 MB into the worker in one message held the page for 60-120 ms, in the frame
   * that shows the document's opening.
   */
  postPartChars: 1024 * 1024,
  openingChars: 4 * 1024,
  frameBudgetMs: 40,
  minSliceMs: 12,
  frameTargetMs: 80,
  /** Characters of HTML gathered out of the page before they go in together, at first (see `insertPieces`). */
  gatherChars: 32 * 1024,
  /** What goes in together never shrinks below this many characters of HTML. */
  minGatherChars: 8 * 1024,
  /**
   * Characters of HTML sanitized in one step, at most, where a piece can be cut: a list of
   * thousands of footnotes arrives as one piece of hundreds of kilobytes, and sanitizing it in
   * one step held the window for a third of a second.
   */
  stepChars: 24 * 1024,
  listBatch: 500,
  longListItems: 1000,
  liveListItems: 20_000,
};

/** The name of the timeline entries of each slice of a long document's insertion (benchmarks read them). */
export const SLICE_MEASURE = 'quillora:slice';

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
/**
 * As wide as a digit: pads shorter numbers so that the markers of a list line up on the right.
 * A word joiner, which shows nothing, goes first: the sanitizer trims attribute values, and the
 * markers of held items are written before they are sanitized.
 */
const pad = (width: number) => (width > 0 ? `\u2060${'\u2007'.repeat(width)}` : '');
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
 * The function that writes the marker of each item of a long list into the item
 * (`data-marker`), for the items given to it in order, a batch at a time: the number an ordered
 * list shows (its start, counting down when reversed from its `total` items, and items that set
 * their own value), or the bullet of an unordered list at its depth; nothing for items that show
 * no marker (task items). Null, leaving the list as it is, for a list numbered in any other style.
 */
function markerWriter(list: Element, total: number): ((items: Iterable<Element>) => void) | null {
  const mark = (item: Element, marker: string) =>
    markerHolder(item).setAttribute('data-marker', NO_MARKER.test(item.getAttribute('style') ?? '') ? '' : marker);
  if (list.localName === 'ul') {
    const bullet = BULLETS[Math.min(listDepth(list), BULLETS.length - 1)]!;
    return (items) => {
      for (const item of items) mark(item, bullet);
    };
  }
  const type = list.getAttribute('type');
  if (type !== null && type !== '1') return null;
  const reversed = list.hasAttribute('reversed');
  const start = Number.parseInt(list.getAttribute('start') ?? '', 10);
  let n = Number.isFinite(start) ? start : reversed ? total : 1;
  // Every number is padded with figure spaces to the width of the list's widest, so that the
  // markers end where WebKit's would, right-aligned; the list tells the page how wide that is.
  const last = reversed ? n - total + 1 : n + total - 1;
  const digits = Math.max(String(n).length, String(last).length);
  (list as HTMLElement).style.setProperty('--marker-digits', String(digits));
  return (items) => {
    for (const item of items) {
      const value = Number.parseInt(item.getAttribute('value') ?? '', 10);
      if (Number.isFinite(value)) n = value;
      const number = String(n);
      mark(item, `${pad(digits - number.length)}${number}.`);
      n += reversed ? -1 : 1;
    }
  };
}

/** Writes the markers of all `items` of a long list (see `markerWriter`); false when it keeps its own. */
function writeMarkers(list: Element, items: Element[]): boolean {
  const write = markerWriter(list, items.length);
  write?.(items);
  return write !== null;
}

/**
 * Takes the nodes from `first` to the end of its list out of the list and returns them, in
 * batches of at most `listBatch` elements. The list keeps the nodes before `first`, set in one
 * step: removing tens of thousands of items one by one, or as a range, takes time that grows
 * with the square of their number in WebKit.
 */
function detachTail(first: Element): ChildNode[][] {
  const list = first.parentNode!;
  const nodes = Array.from(list.childNodes);
  const at = nodes.indexOf(first);
  list.replaceChildren(...nodes.slice(0, at));
  const batches: ChildNode[][] = [];
  let batch: ChildNode[] = [];
  let elements = 0;
  for (const node of nodes.slice(at)) {
    if (node.nodeType === 1 && elements++ === insertion.listBatch) {
      batches.push(batch);
      batch = [];
      elements = 1;
    }
    batch.push(node);
  }
  batches.push(batch);
  return batches;
}

/** The HTML of held nodes: elements and text; comments are dropped as the sanitizer would. */
function htmlOf(nodes: ChildNode[]): string {
  let html = '';
  for (const node of nodes) {
    if (node.nodeType === 1) html += (node as Element).outerHTML;
    else if (node.nodeType === 3) html += (node.nodeValue ?? '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\u00a0/g, '&nbsp;');
  }
  return html;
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
    for (const some of detachTail(items[batch]!)) {
      steps.push(() => {
        list.append(...some);
        // What a batch of plain items covers, as characters of HTML, for the slice's budget.
        return plain ? some.reduce((sum, node) => sum + (node.textContent?.length ?? 0) + 16, 0) : LAYOUT_ALONE;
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
    // The tail comes out in one step: removing thousands of children one by one, or as a range,
    // takes time that grows with the square of their number in WebKit.
    const nodes = Array.from(pre.childNodes);
    let at = nodes.indexOf(cut);
    pre.replaceChildren(...nodes.slice(0, at));
    while (at < nodes.length) {
      const batch: ChildNode[] = [];
      let chars = 0;
      while (at < nodes.length && chars < insertion.chunkChars) {
        chars += nodes[at]!.textContent?.length ?? 0;
        batch.push(nodes[at++]!);
      }
      steps.push(() => {
        pre.append(...batch);
        // Appending costs nothing; the layout that follows is the cost, so it has a frame of its own.
        return LAYOUT_ALONE;
      });
    }
  }
  return steps;
}

/** Whether a piece is long enough that its long list or paragraph, if it ends with one, is cut into steps. */
const tooLongForOneStep = (piece: string) => piece.length > 2 * insertion.stepChars;
/**
 * A piece this many times `chunkChars` long that could not be cut holds a long block; it is
 * parsed apart first, to hold back the items of its long lists (see `holdLongLists`).
 */
const HUGE_PIECE = 4;
let heldLists = 0;

interface HeldList {
  key: string;
  tag: string;
  plain: boolean;
  /** The held nodes, in batches. */
  items: ChildNode[][];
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
    const rest = detachTail(items[batch]!);
    const key = `${++heldLists}-${Math.random().toString(36).slice(2)}`;
    list.setAttribute('data-held-list', key);
    held.push({ key, tag: list.localName, plain, items: rest });
  }
  return { html: held.length ? template.innerHTML : piece, held };
}

/**
 * Sanitizes one batch of a long list's items, given as HTML, and appends them to `list`,
 * writing their markers with `write` when the list shows written markers. The batch ends its
 * slice: batches of a list in the page that went in together (the end of a long document's
 * footnote list) gave one frame of 300-400 ms, where a frame each stays near 100 ms.
 */
function appendItems(
  list: ParentNode,
  tag: string,
  items: string,
  write: ((items: Iterable<Element>) => void) | null,
  kept: boolean,
  onPiece?: (fragment: DocumentFragment) => void,
): number {
  const html = `<${tag}>${items}</${tag}>`;
  const fragment = sanitizeToFragment(html, kept);
  spaceCjkLatin(fragment);
  onPiece?.(fragment);
  const clean = fragment.firstElementChild;
  if (clean) {
    write?.(clean.children);
    list.append(...Array.from(clean.childNodes));
  }
  return LAYOUT_ALONE;
}

/** The steps that sanitize the held items of `list` and put them in, a batch at a time. */
function heldItemSteps(list: Element, { tag, plain, items }: HeldList, kept: boolean, onPiece?: (fragment: DocumentFragment) => void): (() => number)[] {
  // The markers of these items were written before they were held.
  const keep = plain ? () => undefined : null;
  const counts = items.map((some) => some.reduce((n, node) => n + (node.nodeType === 1 ? 1 : 0), 0));
  return fillSteps(list, tag, insertion.listBatch, items.map((some) => () => htmlOf(some)), counts, keep, kept, onPiece);
}

/**
 * The steps that sanitize a long list's further items and put them in, a batch each; the list
 * shows `shown` items already, and `counts` tells how many items each batch holds. Past
 * `liveListItems`, WebKit would visit every item of the shown list again whenever it grows:
 * the further items stand in parts of a batch each (`long-list-part` in document.css), which
 * are gathered out of the page and go in `liveListItems` items at a time, so that the list
 * grows a few dozen times by hundreds of parts, not by items. (Growing by items, 620,000 empty
 * items after a heading were not in after two minutes; in parts they are in within 20 s.)
 */
function fillSteps(
  list: Element,
  tag: string,
  shown: number,
  batches: (() => string)[],
  counts: number[],
  write: ((items: Iterable<Element>) => void) | null,
  kept: boolean,
  onPiece?: (fragment: DocumentFragment) => void,
): (() => number)[] {
  const doc = list.ownerDocument;
  const parked = doc.createDocumentFragment();
  let parkedItems = 0;
  const fill: (() => number)[] = [];
  batches.forEach((items, i) => {
    const count = counts[i] ?? 0;
    if (shown < insertion.liveListItems) {
      shown += count;
      fill.push(() => appendItems(list, tag, items(), write, kept, onPiece));
      return;
    }
    parkedItems += count;
    fill.push(() => {
      const part = parked.appendChild(doc.createElement('div'));
      part.className = 'long-list-part';
      const html = items();
      appendItems(part, tag, html, write, kept, onPiece);
      // Out of the page, a batch costs only its sanitizing.
      return html.length;
    });
    if (parkedItems >= insertion.liveListItems || i === batches.length - 1) {
      parkedItems = 0;
      fill.push(() => {
        list.append(parked);
        return LAYOUT_ALONE;
      });
    }
  });
  return fill;
}

/** Elements whose content the HTML parser reads otherwise than as nested tags and text. */
const NOT_CUT = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes', 'noscript', 'plaintext', 'template']);
/** Foreign content (drawings, such as a callout's icon, and formulas), read on as nested tags. */
const FOREIGN = new Set(['svg', 'math']);
/**
 * Tags that end foreign content wherever they stand in it, and the points at which foreign
 * content holds HTML again: a piece with any of them in a drawing is not cut.
 */
const NOT_IN_FOREIGN = new Set([
  'b', 'big', 'blockquote', 'body', 'br', 'center', 'code', 'dd', 'div', 'dl', 'dt', 'em', 'embed', 'font',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'head', 'hr', 'i', 'img', 'li', 'listing', 'menu', 'meta', 'nobr', 'ol',
  'p', 'pre', 'ruby', 's', 'small', 'span', 'strong', 'strike', 'sub', 'sup', 'table', 'tt', 'u', 'ul', 'var',
  'foreignobject', 'desc', 'title', 'annotation-xml', 'mi', 'mo', 'mn', 'ms', 'mtext', 'script', 'style',
]);
const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
/** What may stand in a paragraph: any other element would end it, wherever the piece is cut. */
const PHRASING = new Set(['a', 'abbr', 'b', 'bdi', 'bdo', 'br', 'cite', 'code', 'data', 'del', 'dfn', 'em', 'i', 'img', 'input', 'ins', 'kbd', 'mark', 'math', 'q', 's', 'samp', 'small', 'span', 'strong', 'sub', 'sup', 'svg', 'time', 'u', 'var', 'wbr']);
/** Elements whose children may be cut into batches: lists, and paragraphs (a paragraph of thousands of footnote references). */
const CUT_INSIDE = new Set(['ol', 'ul', 'p']);
/** A start or end tag, from its "<". A quoted value holding "<" makes it no match, and the piece is not cut. */
const TAG_AT = /<(\/?)([a-zA-Z][a-zA-Z0-9-]*)\b(?:[^<>"']|"[^<"]*"|'[^<']*')*?(\/?)>/y;
/** Nothing but end tags and white space. */
const ONLY_END_TAGS = /^(?:\s*<\/[a-zA-Z][a-zA-Z0-9-]*\s*>)*\s*$/;

interface ListScan {
  tag: string;
  /** Where its start tag begins. */
  at: number;
  /** Its child elements so far. */
  items: number;
  /** Where each batch of its items after the first begins. */
  cuts: number[];
  /** How many of its items come before each cut. */
  cutItems: number[];
  /** Where its end tag begins, once seen. */
  end: number;
  /** A paragraph holding an element that would end it. */
  broken: boolean;
}

/** A piece cut around its long list: the piece with the list's first batch, and the other batches. */
interface ListCut {
  head: string;
  key: string;
  tag: string;
  total: number;
  batches: string[];
  /** The items the piece keeps, and those of each batch. */
  headItems: number;
  counts: number[];
}

/**
 * Reads the tags of a piece of HTML, a part at a time, to cut it between the children of a long
 * list (or of a paragraph of thousands of footnote references) as strings, so that no single
 * step parses or sanitizes more than a batch of them. A block is one piece and a piece cannot
 * end inside it, so a piece this long holds such a block at its end. The cut is made only where
 * parsing the parts gives what parsing the whole would: every tag is closed by its own end tag
 * in order, nothing is read as raw text or foreign content, nothing in a paragraph would end
 * it, and only end tags follow the block. Anything else is left to `holdLongLists`.
 */
export class ListCutter {
  private pos = 0;
  private readonly open: { tag: string; list: ListScan | null }[] = [];
  private readonly paragraphs: ListScan[] = [];
  private readonly lists: ListScan[] = [];
  /** Depth of the foreign content the reading is in, 0 outside it. */
  private foreign = 0;
  private failed = false;

  constructor(private readonly piece: string) {}

  /** Reads on for about `chars` characters; true once the whole piece is read or found not cuttable. */
  scan(chars: number): boolean {
    const { piece, open } = this;
    const batch = insertion.listBatch;
    const stop = Math.min(piece.length, this.pos + chars);
    while (!this.failed && this.pos < stop) {
      const lt = piece.indexOf('<', this.pos);
      if (lt < 0) {
        this.pos = piece.length;
        break;
      }
      TAG_AT.lastIndex = lt;
      const m = TAG_AT.exec(piece);
      if (!m) return (this.failed = true);
      this.pos = TAG_AT.lastIndex;
      const tag = m[2]!.toLowerCase();
      if (this.foreign > 0) {
        // In foreign content "/>" closes the element it opens, and nothing in it is cut.
        if (m[1]) {
          if (open.pop()?.tag !== tag) return (this.failed = true);
          if (FOREIGN.has(tag)) this.foreign--;
        } else if (NOT_IN_FOREIGN.has(tag)) return (this.failed = true);
        else if (!m[3]) {
          open.push({ tag, list: null });
          if (FOREIGN.has(tag)) this.foreign++;
        }
        continue;
      }
      if (m[1]) {
        const top = open.pop();
        if (top?.tag !== tag) return (this.failed = true);
        if (top.list) top.list.end = lt;
        if (tag === 'p') this.paragraphs.pop();
        continue;
      }
      if (NOT_CUT.has(tag)) return (this.failed = true);
      const parent = open[open.length - 1]?.list;
      if (parent) {
        // A batch ends after `listBatch` items, or sooner once it is `stepChars` long.
        const sinceAt = parent.cuts.at(-1) ?? parent.at;
        const sinceItems = parent.cutItems.at(-1) ?? 0;
        if (parent.items > 0 && (parent.items - sinceItems >= batch || lt - sinceAt >= insertion.stepChars)) {
          if (parent.cuts.push(lt) === 1) this.lists.push(parent);
          parent.cutItems.push(parent.items);
        }
        parent.items++;
      }
      if (!PHRASING.has(tag)) for (const p of this.paragraphs) p.broken = true;
      if (VOID.has(tag)) continue;
      if (FOREIGN.has(tag)) {
        if (!m[3]) {
          open.push({ tag, list: null });
          this.foreign++;
        }
        continue;
      }
      // "/>" closes nothing in HTML.
      if (m[3]) return (this.failed = true);
      const list = CUT_INSIDE.has(tag) ? { tag, at: lt, items: 0, cuts: [], cutItems: [], end: -1, broken: false } : null;
      open.push({ tag, list });
      if (tag === 'p') this.paragraphs.push(list!);
    }
    if (this.pos >= piece.length && open.length > 0) this.failed = true;
    return this.failed || this.pos >= piece.length;
  }

  /** The cut, once the piece is read; null when it holds no long list that can be cut. */
  cut(): ListCut | null {
    if (this.failed || this.pos < this.piece.length) return null;
    const { piece } = this;
    let best: ListScan | null = null;
    for (const l of this.lists) {
      if (l.end >= 0 && !l.broken && (!best || l.items > best.items) && ONLY_END_TAGS.test(piece.slice(l.end))) best = l;
    }
    if (!best) return null;
    const key = `${++heldLists}-${Math.random().toString(36).slice(2)}`;
    const afterName = best.at + 1 + best.tag.length;
    const { cuts, cutItems, end, items } = best;
    return {
      head: `${piece.slice(0, afterName)} data-held-list="${key}"${piece.slice(afterName, cuts[0])}${piece.slice(end)}`,
      key,
      tag: best.tag,
      total: best.items,
      batches: cuts.map((at, i) => piece.slice(at, cuts[i + 1] ?? end)),
      headItems: cutItems[0]!,
      counts: cutItems.map((n, i) => (cutItems[i + 1] ?? items) - n),
    };
  }
}

/** Characters of a huge piece read per step while looking for where to cut it. */
const SCAN_CHARS = 256 * 1024;

/**
 * Sanitizes and appends the pieces of a long document: at once as many as cover `firstChars`
 * of HTML (the stand-in they replace was about that long), then a slice per frame. The page
 * lays out each slice in its own frame, after the slice (forcing it inside the slice would lay
 * the same blocks out twice); the time from the end of one slice to the start of the next
 * tells how long that took, and each slice's length is set so that it and the layout that
 * follows it stay within `frameTargetMs`. Past the opening, pieces of plain blocks are gathered
 * out of the page and go in together in a frame of their own, as much as that frame's layout
 * allows: each growth of the content element costs WebKit a visit of every child it has.
 * Each piece is spaced between CJK and Latin text before it goes in; spacing the whole document afterwards would lay all of it out once more.
 * `onPiece` sees each piece just before it goes in (to start colouring its code). The items of
 * long lists follow their piece in batches (see `deferLongLists`); a piece longer than two
 * steps (`stepChars`) is first cut as a string between the children of its long block (see
 * `ListCutter`), and the stand-in stays until something replaces it. Pieces given as a feed go
 * in as they arrive, and `onDone` runs once the feed has ended and its last piece is in.
 * Returns the function that abandons the insertion.
 */
export function insertPieces(
  content: HTMLElement,
  pieces: string[] | PieceFeed,
  firstChars: number,
  onSlice: () => void,
  onDone: () => void,
  onPiece?: (fragment: DocumentFragment) => void,
): () => void {
  // The stand-in stays until the first piece goes in.
  let cleared = false;
  const clear = () => {
    if (!cleared) content.replaceChildren();
    cleared = true;
  };
  // Pieces gathered out of the page. Every time the content element grows, WebKit visits all of
  // its children again for style and layout, whatever was added: the blocks therefore go in
  // grouped in parts of a few hundred (see `appendInParts`), and pieces are sanitized in frames
  // of their own and go in together, about `gathered` characters at a time, in a frame that lays
  // out nothing else.
  let gathered: DocumentFragment | null = null;
  let gatheredChars = 0;
  let gatherTarget = insertion.gatherChars;
  let putIn = false;
  const flush = () => {
    if (!gathered) return;
    const fragment = gathered;
    gathered = null;
    gatheredChars = 0;
    onPiece?.(fragment);
    clear();
    appendInParts(content, fragment);
    putIn = true;
  };
  const append = (fragment: DocumentFragment, later: (() => number)[], chars = 0) => {
    // A piece whose lists or lines go in by batches goes in at once: its batches are appended
    // to it in the page, a layout each. So does the first piece, which replaces the stand-in.
    if (cleared && later.length === 0) {
      (gathered ??= content.ownerDocument.createDocumentFragment()).appendChild(fragment);
      gatheredChars += chars;
      return;
    }
    flush();
    onPiece?.(fragment);
    clear();
    appendInParts(content, fragment);
    putIn = true;
    steps.splice(next, 0, ...later);
  };
  /** Sanitizes and inserts a piece, holding back the items of its long lists. */
  const insertPiece = (piece: string, kept: boolean): number => {
    const { html, held } = piece.length > HUGE_PIECE * insertion.chunkChars ? holdLongLists(piece, content.ownerDocument) : { html: piece, held: [] };
    const fragment = sanitizeToFragment(html, kept);
    spaceCjkLatin(fragment);
    const later = deferLongLists(fragment);
    later.push(...deferLongLines(fragment));
    for (const h of held) {
      const list = fragment.querySelector(`[data-held-list="${h.key}"]`);
      list?.removeAttribute('data-held-list');
      // A list the sanitizer removed takes its items with it.
      if (list) later.push(...heldItemSteps(list, h, kept, onPiece));
    }
    append(fragment, later, html.length);
    return html.length;
  };
  /**
   * Inserts a piece cut around its long list or paragraph: the rest of the piece with the first
   * batch of its children, then the other children a batch at a time. A list's items go into the
   * shown list; a paragraph is filled while it is still out of the page and goes in whole:
   * WebKit lays out a paragraph's lines again from its start whenever it grows, so growing it
   * a batch per frame would cost the square of its length.
   */
  const insertCut = ({ head, key, tag, total, batches, headItems, counts }: ListCut, kept: boolean): number => {
    const fragment = sanitizeToFragment(head, kept);
    spaceCjkLatin(fragment);
    const later = deferLongLists(fragment);
    later.push(...deferLongLines(fragment));
    const list = fragment.querySelector(`[data-held-list="${key}"]`);
    let write: ((items: Iterable<Element>) => void) | null = null;
    if (list) {
      list.removeAttribute('data-held-list');
      write = tag !== 'p' && total > insertion.longListItems ? markerWriter(list, total) : null;
      if (write) {
        list.classList.add('long-list');
        write(list.children);
      }
    }
    if (list && tag !== 'p') {
      append(fragment, [...later, ...fillSteps(list, tag, headItems, batches.map((items) => () => items), counts, write, kept, onPiece)]);
      return head.length;
    }
    const fill = list ? batches.map((items) => () => appendItems(list, tag, items, write, kept, onPiece)) : [];
    if (tag !== 'p') {
      append(fragment, [...later, ...fill]);
      return head.length;
    }
    onPiece?.(fragment);
    const whole = () => {
      flush();
      clear();
      appendInParts(content, fragment);
      return LAYOUT_ALONE;
    };
    // Out of the page, a batch costs only its sanitizing: the slice's budget counts its length.
    const detached = fill.map((step, i) => () => (step(), batches[i]!.length));
    steps.splice(next, 0, ...later, ...detached, whole);
    return head.length;
  };
  // Each step inserts something and tells how many characters of HTML that covered, or
  // LAYOUT_ALONE when the slice must end with it so that its layout is not shared. A huge piece
  // is first read a part per step, to find where it can be cut.
  const scanStep = (cutter: ListCutter, piece: string, kept: boolean) => (): number => {
    if (!cutter.scan(SCAN_CHARS)) steps.splice(next, 0, scanStep(cutter, piece, kept));
    else {
      const cut = cutter.cut();
      steps.splice(next, 0, cut ? () => insertCut(cut, kept) : () => insertPiece(piece, kept));
    }
    return 0;
  };
  const pieceStep = (piece: string, kept: boolean) =>
    tooLongForOneStep(piece) ? scanStep(new ListCutter(piece), piece, kept) : () => insertPiece(piece, kept);
  const feed = Array.isArray(pieces) ? null : pieces;
  const steps: (() => number)[] = (feed ? feed.pieces : (pieces as string[])).map((piece, i) => pieceStep(piece, feed?.kept.has(i) ?? false));
  let taken = steps.length;
  // Set while every piece that arrived is in and more are to come.
  let waiting = false;
  let next = 0;
  let cancelled = false;
  let frame = 0;
  let budget = insertion.frameBudgetMs;
  let lastEnd = 0;
  let lastWork = 0;
  let lastPutIn = false;
  const slice = (minChars: number) => {
    const start = performance.now();
    if (lastEnd > 0) {
      // The previous slice's work and the layout and painting that followed it, against the
      // frame's target: what goes in together, or the next slice's work when nothing went in,
      // grows or shrinks in proportion.
      const frameMs = lastWork + (start - lastEnd);
      const ratio = insertion.frameTargetMs / Math.max(1, frameMs);
      if (lastPutIn) {
        // The blocks already in stand in parts, so a growth costs about what it adds: what goes in
        // together follows the frame's time alone.
        gatherTarget = Math.max(insertion.minGatherChars, gatherTarget * Math.min(2, Math.max(0.5, ratio)));
      } else budget = Math.min(insertion.frameTargetMs, Math.max(insertion.minSliceMs, budget * ratio));
    }
    putIn = false;
    let chars = 0;
    // What was gathered goes in alone in its frame.
    if (gatheredChars >= gatherTarget) flush();
    else {
      while (next < steps.length) {
        const covered = steps[next++]!();
        if (covered === LAYOUT_ALONE || gatheredChars >= gatherTarget) break;
        chars += covered;
        // Until something replaced the stand-in, reading a huge piece may end the slice too.
        if ((chars >= minChars || !cleared) && performance.now() - start >= budget) break;
      }
      // The opening slice shows all it covered; the last one, or one that waits for more
      // pieces, all that is left.
      if (minChars > 0 || next >= steps.length) flush();
    }
    onSlice();
    lastEnd = performance.now();
    lastWork = lastEnd - start;
    lastPutIn = putIn;
    performance.measure?.(SLICE_MEASURE, { start, end: lastEnd });
    if (next < steps.length || gathered) frame = nextFrame(() => !cancelled && slice(0));
    else if (!feed || feed.ended) {
      clear();
      onDone();
    } else waiting = true;
  };
  let started = false;
  const start = () => {
    started = true;
    slice(firstChars);
  };
  if (feed) {
    feed.onChange = () => {
      for (; taken < feed.pieces.length; taken++) steps.push(pieceStep(feed.pieces[taken]!, feed.kept.has(taken)));
      if (cancelled || !waiting || (next >= steps.length && !feed.ended)) return;
      waiting = false;
      // The wait for the piece is no layout of the last slice: the next slice keeps its budget.
      lastEnd = 0;
      frame = nextFrame(() => !cancelled && (started ? slice(0) : start()));
    };
  }
  // Whatever stands in the content element stays until the first piece is there.
  if (feed && steps.length === 0 && !feed.ended) waiting = true;
  else start();
  return () => {
    cancelled = true;
    cancelFrame(frame);
    if (feed) feed.onChange = null;
  };
}
