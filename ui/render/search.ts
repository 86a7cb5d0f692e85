// In-document search: marks every occurrence of a literal text in the rendered document, in
// place, and steps through them. It works on the shown text (after spacing), not the source.
import { scrollWithin } from './links';
import { blockOf, contentBlocks, firstAtBlockLevel, holdsBlocks, nextAtBlockLevel } from './blocks';

export const MARK_CLASS = 'search-highlight';
export const ACTIVE_CLASS = 'search-highlight-active';

const SKIPPED_PARENTS = new Set(['SCRIPT', 'STYLE']);

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** True for a query that searches nothing: empty or white space only. */
export function isBlankQuery(query: string): boolean {
  return query.trim() === '';
}

/**
 * Wraps every occurrence of `query` (literal, any letter case, not trimmed) in a `mark` with the
 * class `search-highlight` and returns the marks in document order. A match never spans two
 * text nodes; text in scripts, styles and existing marks is not searched.
 */
export function highlightMatches(content: HTMLElement, query: string): HTMLElement[] {
  if (isBlankQuery(query)) return [];
  const marks: HTMLElement[] = [];
  markWithin(content, matcher(query), marks);
  return marks;
}

function matcher(query: string): RegExp {
  return new RegExp(escapeRegExp(query), 'gi');
}

/** Marks the matches of `pattern` in the text below `root`, appending the marks to `out`. */
function markWithin(root: Element, pattern: RegExp, out: HTMLElement[]): void {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  // Collected first: replacing nodes while walking would move the walker.
  const hits: Text[] = [];
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    const parent = node.parentElement;
    if (!parent || SKIPPED_PARENTS.has(parent.tagName.toUpperCase())) continue;
    if (parent.classList.contains(MARK_CLASS)) continue;
    pattern.lastIndex = 0;
    if (pattern.test(node.data)) hits.push(node);
  }
  for (const node of hits) markText(node, pattern, out);
}

/** Splits one text node around the matches of `pattern`, in one replacement. */
function markText(node: Text, pattern: RegExp, out: HTMLElement[]): void {
  const doc = node.ownerDocument;
  const text = node.data;
  const pieces = doc.createDocumentFragment();
  let at = 0;
  pattern.lastIndex = 0;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (m.index > at) pieces.append(text.slice(at, m.index));
    const mark = doc.createElement('mark');
    mark.className = MARK_CLASS;
    mark.textContent = m[0];
    pieces.append(mark);
    out.push(mark);
    at = m.index + m[0].length;
  }
  if (at === 0) return;
  if (at < text.length) pieces.append(text.slice(at));
  node.replaceWith(pieces);
}

const isElement = (node: Node): node is Element => node.nodeType === Node.ELEMENT_NODE;
const isText = (node: Node): node is Text => node.nodeType === Node.TEXT_NODE;
const isMark = (node: Node): boolean => isElement(node) && node.classList.contains(MARK_CLASS);

/**
 * Clears the old marks of one top-level part of `content` and marks `pattern` in it (none when
 * null). A part is an element, or a run of loose text and marks, which is merged back into one
 * text node. Returns the node after the part.
 */
function remarkPart(first: ChildNode, pattern: RegExp | null, out: HTMLElement[]): ChildNode | null {
  if (isElement(first) && !isMark(first)) {
    const next = first.nextSibling;
    clearMatches(first as HTMLElement);
    if (pattern) markWithin(first, pattern, out);
    return next;
  }
  if (!isText(first) && !isMark(first)) return first.nextSibling;
  let end: ChildNode | null = first;
  let text = '';
  let marked = false;
  while (end && (isText(end) || isMark(end))) {
    if (isMark(end)) marked = true;
    text += end.textContent ?? '';
    end = end.nextSibling;
  }
  let node: Text;
  if (!marked && isText(first) && first.nextSibling === end) node = first;
  else {
    node = first.ownerDocument!.createTextNode(text);
    const parent = first.parentNode!;
    parent.insertBefore(node, first);
    for (let n: ChildNode | null = first; n && n !== end; ) {
      const after: ChildNode | null = n.nextSibling;
      n.remove();
      n = after;
    }
  }
  if (pattern) markText(node, pattern, out);
  return end;
}

/** Replaces every search mark by its text and merges the text nodes it divided. */
export function clearMatches(content: HTMLElement): void {
  const marks = content.querySelectorAll(`.${MARK_CLASS}`);
  if (marks.length === 0) return;
  const parents = new Set<Node>();
  for (const mark of marks) {
    const parent = mark.parentNode;
    if (!parent) continue;
    parent.replaceChild(content.ownerDocument.createTextNode(mark.textContent ?? ''), mark);
    parents.add(parent);
  }
  for (const parent of parents) parent.normalize();
}

/**
 * Makes the mark at `index` the current one and scrolls it into view by the least movement
 * (a mark already in view does not move the document).
 */
export function activateMatch(matches: readonly HTMLElement[], index: number): void {
  // Only marks that carry the class are touched: writing the class of thousands of marks
  // would restyle every one of them.
  matches.forEach((mark, i) => {
    if (i !== index && mark.classList.contains(ACTIVE_CLASS)) mark.classList.remove(ACTIVE_CLASS);
  });
  const mark = matches[index];
  if (!mark) return;
  mark.classList.add(ACTIVE_CLASS);
  const scroller = mark.closest<HTMLElement>('.rendered-scroll');
  if (scroller) scrollWithin(scroller, mark, 'nearest');
  else if (typeof mark.scrollIntoView === 'function') mark.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: 'smooth' });
}

export interface SearchSnapshot {
  open: boolean;
  query: string;
  count: number;
  /** 0-based index of the current match. */
  current: number;
}

/**
 * A search that lasted longer than this is not run again on every keystroke: keystrokes
 * are gathered until typing pauses for about as long as the last search took (at most
 * `MAX_QUIET_MS`), and the latest query runs once. A keystroke's own handling stays short,
 * so the field keeps up with the typing.
 */
export const COALESCE_AFTER_MS = 12;
export const MAX_QUIET_MS = 250;

/**
 * A keystroke counts every match but marks only the blocks on screen (and the one with the
 * first match, which becomes current): thousands of new marks cost the engine far more to
 * lay out and paint than the search costs the script. The other blocks are marked once typing
 * has paused this long, one slice per frame, or at once when the reader scrolls to them or
 * steps to one of their matches. A slice does at most `SLICE_MS` of work and makes a number of
 * marks that follows the frames: halved after a frame longer than `FRAME_GOAL_MS`, grown by
 * half after a shorter one, between `MIN_MARKS_PER_SLICE` and `MAX_MARKS_PER_SLICE`.
 */
export const PAUSE_MS = 250;
export const SLICE_MS = 8;
export const FRAME_GOAL_MS = 40;
export const MIN_MARKS_PER_SLICE = 10;
export const MAX_MARKS_PER_SLICE = 300;
const FIRST_MARKS_PER_SLICE = 60;

/** One top-level block of the content (an element, or a run of loose text and marks) that a search must mark or clear. */
interface Part {
  first: ChildNode;
  /** Matches it holds once marked; known before, from its text. */
  count: number;
  /** Its marks; null until it has been marked for this search. */
  marks: HTMLElement[] | null;
}

/** A search of one content element: its parts, and how far their marking has gone. */
interface Marking {
  content: HTMLElement;
  pattern: RegExp | null;
  parts: Part[];
  /** Parts before this index are all marked. */
  cursor: number;
  /** Parts still to mark. */
  left: number;
  /** Marks the next slice may make. */
  batch: number;
  /** Set when it no longer marks anything: complete, replaced, or its content gone. */
  stopped: boolean;
  /** Ends the following of scrolling and the pending slice. */
  stop: () => void;
}

/** The number of matches of `pattern` in `text`. */
function countIn(text: string, pattern: RegExp): number {
  if (text === '') return 0;
  let n = 0;
  pattern.lastIndex = 0;
  while (pattern.exec(text)) n++;
  return n;
}

/**
 * How many marks `highlightMatches` would make in `el` once its old marks are cleared, read
 * from the text alone. Clearing merges the text nodes below every element that held a mark, so
 * the text on both sides of an old mark is counted as one piece there, as it will be searched.
 */
function countWithin(el: Element, pattern: RegExp, merged: boolean): number {
  let merge = merged;
  for (let c = el.firstChild; c && !merge; c = c.nextSibling) merge = isMark(c);
  let n = 0;
  let run = '';
  for (let c = el.firstChild; c; c = c.nextSibling) {
    if (isText(c)) {
      if (merge) run += c.data;
      else n += countIn(c.data, pattern);
      continue;
    }
    if (isMark(c)) {
      run += c.textContent ?? '';
      continue;
    }
    if (run !== '') n += countIn(run, pattern);
    run = '';
    if (isElement(c) && !SKIPPED_PARENTS.has(c.tagName.toUpperCase())) n += countWithin(c, pattern, merge);
  }
  return run === '' ? n : n + countIn(run, pattern);
}

/** The top-level node of `content` that holds `node` (a block, or loose text; parts are stepped into). */
const topOf = blockOf;

/**
 * The parts of `content` a search for `pattern` (null: none) has work in: those with matches,
 * and those holding marks of an earlier search. Counted without touching the document.
 */
function partsOf(content: HTMLElement, pattern: RegExp | null): Part[] {
  const stale = new Set<Node>();
  for (const mark of content.querySelectorAll(`.${MARK_CLASS}`)) {
    const top = topOf(content, mark);
    if (top) stale.add(top);
  }
  // Blocks without old marks hold their text as it will be searched: one walk over the text
  // nodes counts them, looking up the block of a node only when it has a match.
  const counts = new Map<Node, number>();
  if (pattern) {
    const walker = content.ownerDocument.createTreeWalker(content, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
      const parent = node.parentElement;
      if (!parent || parent === content || SKIPPED_PARENTS.has(parent.tagName.toUpperCase()) || parent.classList.contains(MARK_CLASS)) continue;
      pattern.lastIndex = 0;
      if (!pattern.test(node.data)) continue;
      const top = topOf(content, node);
      if (top && !stale.has(top)) counts.set(top, (counts.get(top) ?? 0) + countIn(node.data, pattern));
    }
  }
  const parts: Part[] = [];
  for (let node = firstAtBlockLevel(content); node; ) {
    const first: ChildNode = node;
    let count = 0;
    let marked = stale.has(first);
    if (isElement(first) && !isMark(first)) {
      node = nextAtBlockLevel(content, first);
      if (pattern && !SKIPPED_PARENTS.has(first.tagName.toUpperCase())) count = marked ? countWithin(first, pattern, false) : (counts.get(first) ?? 0);
    } else if (isText(first) || isMark(first)) {
      let text = '';
      // A run of loose text ends with its parent: a part's end ends it too.
      for (; node && (isText(node) || isMark(node)); node = node.nextSibling) {
        text += node.textContent ?? '';
        marked ||= stale.has(node);
      }
      if (!node) node = nextAtBlockLevel(content, first.parentNode!.lastChild!);
      if (pattern) count = countIn(text, pattern);
    } else {
      node = nextAtBlockLevel(content, first);
    }
    if (count > 0 || marked) parts.push({ first, count, marks: null });
  }
  return parts;
}

/** The area of the window in which the content is seen: its scroll area's, or the window's. */
function viewOf(content: HTMLElement): { top: number; bottom: number } {
  const scroller = content.closest<HTMLElement>('.rendered-scroll');
  if (scroller) {
    const r = scroller.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom };
  }
  return { top: 0, bottom: content.ownerDocument.defaultView?.innerHeight ?? 0 };
}

/**
 * The top-level nodes of `content` that lie, at least in part, between `top` and `bottom`
 * (window coordinates), and the loose text between them. The blocks stand one below the other,
 * so a binary search finds the first.
 */
function nodesBetween(content: HTMLElement, top: number, bottom: number): Set<Node> {
  const blocks = contentBlocks(content);
  let lo = 0;
  let hi = blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const r = blocks[mid]!.getBoundingClientRect();
    // A block that ends where the area begins is not in it, unless it has no height at all.
    if (r.bottom < top || (r.bottom === top && r.top < r.bottom)) lo = mid + 1;
    else hi = mid;
  }
  const out = new Set<Node>();
  const start = blocks[lo];
  if (!start) return out;
  // The loose text just before the first block may show above it.
  for (let n = start.previousSibling; n && !isElement(n); n = n.previousSibling) out.add(n);
  for (let n: ChildNode | null = start; n; n = nextAtBlockLevel(content, n)) {
    if (isElement(n) && n.getBoundingClientRect().top >= bottom) break;
    out.add(n);
  }
  return out;
}

/**
 * The search of the window: its open state and query outlive documents, tabs and edit mode;
 * its marks live in whatever content element the rendered view hands it through `hook`.
 */
export class SearchSession {
  private state: SearchSnapshot = { open: false, query: '', count: 0, current: 0 };
  private listeners = new Set<() => void>();
  private content: HTMLElement | null = null;
  private composing = false;
  /** Query and content the marks were made for; null when the marks are stale. */
  private searched: { query: string; open: boolean; content: HTMLElement | null } | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** The last search of the current content: its parts, and how far their marking has gone. */
  private job: Marking | null = null;
  /** The mark that carries the active class. */
  private active: HTMLElement | null = null;
  /** How long the last search took, in ms (counting, and marking what is on screen). */
  lastDuration = 0;
  /** How many searches ran (shown by the benchmark, and by tests of coalescing). */
  runs = 0;

  constructor(private readonly clock: () => number = () => performance.now()) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): SearchSnapshot => this.state;

  private set(patch: Partial<SearchSnapshot>): void {
    const next = { ...this.state, ...patch };
    if (Object.keys(patch).every((k) => next[k as keyof SearchSnapshot] === this.state[k as keyof SearchSnapshot])) return;
    this.state = next;
    for (const listener of this.listeners) listener();
  }

  /**
   * The decoration step: searches content that was just inserted. Returns the undo that
   * removes its marks (before the next run, or when the view goes away).
   */
  readonly hook = (content: HTMLElement): (() => void) => {
    this.content = content;
    this.searched = null;
    this.cancelPending();
    this.run(false);
    return () => {
      if (this.job?.content === content) {
        this.stopMarking();
        this.job = null;
      }
      clearMatches(content);
      if (this.content === content) {
        this.content = null;
        this.active = null;
      }
      // The session outlives the view: it must not keep a closed document's element alive.
      if (this.searched?.content === content) this.searched = null;
    };
  };

  open(): void {
    if (this.state.open) return;
    this.set({ open: true });
    this.schedule();
  }

  close(): void {
    this.set({ open: false, query: '' });
    this.cancelPending();
    this.run(false);
  }

  /** The field's text changed; while an input method composes, nothing is searched yet. */
  setQuery(query: string): void {
    this.set({ query });
    if (!this.composing) this.schedule();
  }

  compositionStart(): void {
    this.composing = true;
  }

  compositionEnd(query: string): void {
    this.composing = false;
    this.setQuery(query);
  }

  next(): void {
    this.step(1);
  }

  previous(): void {
    this.step(-1);
  }

  /** Runs a search that waits for typing to pause at once (a step key needs its result). */
  flush(): void {
    if (this.timer === null) return;
    this.cancelPending();
    this.run(true);
  }

  /**
   * Finishes the search at once: a search waiting for typing to pause, and every mark still held
   * back. A copy of the document (a PDF export) needs the marks of the whole document.
   */
  complete(): void {
    this.flush();
    const job = this.job;
    if (!job || job.stopped) return;
    for (const part of job.parts) if (!part.marks) this.markPart(job, part);
  }

  private step(by: number): void {
    this.flush();
    const { count, current } = this.state;
    if (count === 0) return;
    this.activate((current + by + count) % count);
  }

  private schedule(): void {
    if (this.lastDuration < COALESCE_AFTER_MS) {
      this.cancelPending();
      this.run(true);
      return;
    }
    // The marking of an older query stops here: a new search replaces its marks.
    this.stopMarking();
    this.searched = null;
    this.cancelPending();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.run(true);
    }, Math.min(MAX_QUIET_MS, this.lastDuration));
  }

  private cancelPending(): void {
    if (this.timer === null) return;
    clearTimeout(this.timer);
    this.timer = null;
  }

  /** Searches the current content for the current query; `typing` holds back the off-screen marks until a pause. */
  private run(typing: boolean): void {
    const { open, query } = this.state;
    const content = this.content;
    const s = this.searched;
    if (s && s.query === query && s.open === open && s.content === content) return;
    this.searched = { query, open, content };
    this.stopMarking();
    this.runs++;
    this.active = null;
    if (!content) {
      this.job = null;
      this.set({ count: 0, current: 0 });
      this.lastDuration = 0;
      return;
    }
    const start = this.clock();
    const pattern = open && !isBlankQuery(query) ? matcher(query) : null;
    // Without a query there is nothing to count, and without marks left by an earlier search
    // nothing to clear: every document that goes in would otherwise cost a walk over all of it.
    if (!pattern && !content.querySelector(`.${MARK_CLASS}`)) {
      this.job = null;
      this.set({ count: 0, current: 0 });
      this.lastDuration = this.clock() - start;
      return;
    }
    const parts = partsOf(content, pattern);
    const job: Marking = { content, pattern, parts, cursor: 0, left: parts.length, batch: FIRST_MARKS_PER_SLICE, stopped: false, stop: () => {} };
    this.job = job;
    const count = parts.reduce((n, p) => n + p.count, 0);
    this.set({ count, current: 0 });
    if (parts.length > 0) {
      // What is on screen, and the first match, which becomes current and is scrolled into
      // view; what a scroll brings into view is marked as it comes.
      const view = viewOf(content);
      const near = nodesBetween(content, view.top, view.bottom);
      const first = parts.find((p) => p.count > 0);
      if (first) near.add(first.first);
      for (const part of parts) if (near.has(part.first)) this.markPart(job, part);
      if (count > 0) this.activate(0);
      if (!job.stopped) this.follow(job, typing);
    } else {
      job.stopped = true;
    }
    this.lastDuration = this.clock() - start;
  }

  /** Marks (or clears) one part of the search in progress, and keeps the count true. */
  private markPart(job: Marking, part: Part): void {
    if (part.marks) return;
    const out: HTMLElement[] = [];
    const parent = part.first.parentNode;
    if (parent && holdsBlocks(job.content, parent)) {
      const before = part.first.previousSibling;
      remarkPart(part.first, job.pattern, out);
      // A run of loose text is replaced by new nodes.
      part.first = (before ? before.nextSibling : parent.firstChild) ?? part.first;
    }
    part.marks = out;
    job.left--;
    if (out.length !== part.count) {
      // The text changed since it was counted: the marks are what counts.
      const count = this.state.count + out.length - part.count;
      part.count = out.length;
      this.set({ count, current: Math.min(this.state.current, Math.max(0, count - 1)) });
    }
    if (job.left === 0) {
      job.stopped = true;
      job.stop();
    }
  }

  /** Makes match `index` (in document order) the current one, marking its part first if need be. */
  private activate(index: number): void {
    const job = this.job;
    if (!job) return;
    let target: HTMLElement[] | null = null;
    let local = 0;
    for (let tries = 0; !target && this.state.count > 0 && tries < 4; tries++) {
      const at = Math.min(index, this.state.count - 1);
      let before = 0;
      const part = job.parts.find((p) => (before += p.count) > at);
      if (!part) break;
      if (!part.marks) this.markPart(job, part);
      local = at - (before - part.count);
      if (part.marks && local < part.marks.length) target = part.marks;
    }
    if (!target) return;
    this.set({ current: Math.min(index, this.state.count - 1) });
    const mark = target[local]!;
    if (this.active && this.active !== mark) this.active.classList.remove(ACTIVE_CLASS);
    this.active = mark;
    activateMatch(target, local);
  }

  /** Marks the rest of the parts: those scrolled into view at once, all of them after a pause in typing. */
  private follow(job: Marking, typing: boolean): void {
    const scroller = job.content.closest<HTMLElement>('.rendered-scroll');
    let frame = false;
    const onScroll = () => {
      if (frame) return;
      frame = true;
      afterFrame(() => {
        frame = false;
        if (job.stopped) return;
        const view = viewOf(job.content);
        const near = nodesBetween(job.content, view.top, view.bottom);
        for (const part of job.parts) if (!part.marks && near.has(part.first)) this.markPart(job, part);
      }, false);
    };
    scroller?.addEventListener('scroll', onScroll, { passive: true });
    const timer = setTimeout(() => this.fill(job), typing ? PAUSE_MS : 0);
    job.stop = () => {
      clearTimeout(timer);
      scroller?.removeEventListener('scroll', onScroll);
    };
  }

  /** Marks the next parts in document order, one slice, then goes on after the next frame. */
  private fill(job: Marking): void {
    if (job.stopped) return;
    const start = this.clock();
    let made = 0;
    while (job.cursor < job.parts.length) {
      const part = job.parts[job.cursor++]!;
      if (part.marks) continue;
      this.markPart(job, part);
      made += part.marks!.length;
      if (made >= job.batch || this.clock() - start >= SLICE_MS) break;
    }
    if (job.stopped) return;
    // The time until the next slice, which follows the frame that shows this one, sets how
    // many marks the next slice makes.
    const end = this.clock();
    afterFrame(() => {
      const frame = this.clock() - end;
      job.batch = frame > FRAME_GOAL_MS ? Math.max(MIN_MARKS_PER_SLICE, job.batch >> 1) : Math.min(MAX_MARKS_PER_SLICE, Math.ceil(job.batch * 1.5));
      this.fill(job);
    }, true);
  }

  /** Stops the marking of the last search where it is; a new search replaces its marks. */
  private stopMarking(): void {
    const job = this.job;
    if (!job || job.stopped) return;
    job.stopped = true;
    job.stop();
  }
}

/**
 * Calls `fn` after the next frame has been drawn (`after`), or just before it is drawn: work
 * done after the frame is shown in the one that follows, and each frame stays short.
 */
function afterFrame(fn: () => void, after: boolean): void {
  const raf = globalThis.requestAnimationFrame;
  if (typeof raf !== 'function') {
    setTimeout(fn, 0);
    return;
  }
  raf(() => (after ? setTimeout(fn, 0) : fn()));
}
