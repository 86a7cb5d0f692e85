// In-document search: marks every occurrence of a literal text in the rendered document, in
// place, and steps through them. It works on the shown text (after spacing), not the source.
import { scrollWithin } from './links';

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
 * A search marks the document part by part (top-level blocks, in document order) and gives the
 * window back after about this long, going on in the next task: thousands of marks are made
 * without stalling the typing, and the count grows as the marks are made.
 */
export const SLICE_MS = 8;

/** A search in progress: where in its content it goes on, and the busy time it took so far. */
interface Marking {
  content: HTMLElement;
  pattern: RegExp | null;
  next: ChildNode | null;
  busy: number;
}

/**
 * The search of the window: its open state and query outlive documents, tabs and edit mode;
 * its marks live in whatever content element the rendered view hands it through `hook`.
 */
export class SearchSession {
  private state: SearchSnapshot = { open: false, query: '', count: 0, current: 0 };
  private listeners = new Set<() => void>();
  private content: HTMLElement | null = null;
  private matches: HTMLElement[] = [];
  private composing = false;
  /** Query and content the marks were made for; null when the marks are stale. */
  private searched: { query: string; open: boolean; content: HTMLElement | null } | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private marking: Marking | null = null;
  private sliceTimer: ReturnType<typeof setTimeout> | null = null;
  /** How long the last search took, in ms (the sum of its slices so far). */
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
    this.run();
    return () => {
      if (this.marking?.content === content) this.stopMarking();
      clearMatches(content);
      if (this.content === content) {
        this.content = null;
        this.matches = [];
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
    this.run();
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

  /** Runs a waiting search and finishes one in progress at once (a step key needs its marks). */
  flush(): void {
    if (this.timer !== null) {
      this.cancelPending();
      this.run();
    }
    if (this.marking) this.mark(Infinity);
  }

  private step(by: number): void {
    this.flush();
    const { count, current } = this.state;
    if (count === 0) return;
    const next = (current + by + count) % count;
    this.set({ current: next });
    activateMatch(this.matches, next);
  }

  private schedule(): void {
    // A marking of an older query is left where it is; the marks it made are replaced by the
    // next run, which must happen even if the query comes back to the one being marked.
    if (this.marking) {
      this.stopMarking();
      this.searched = null;
    }
    if (this.lastDuration < COALESCE_AFTER_MS) {
      this.cancelPending();
      this.run();
      return;
    }
    this.cancelPending();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.run();
    }, Math.min(MAX_QUIET_MS, this.lastDuration));
  }

  private cancelPending(): void {
    if (this.timer === null) return;
    clearTimeout(this.timer);
    this.timer = null;
  }

  private run(): void {
    const { open, query } = this.state;
    const content = this.content;
    const s = this.searched;
    if (s && s.query === query && s.open === open && s.content === content) return;
    this.searched = { query, open, content };
    this.stopMarking();
    this.runs++;
    this.matches = [];
    if (!content) {
      this.set({ count: 0, current: 0 });
      this.lastDuration = 0;
      return;
    }
    const pattern = open && !isBlankQuery(query) ? matcher(query) : null;
    this.marking = { content, pattern, next: content.firstChild, busy: 0 };
    this.mark(SLICE_MS);
  }

  /** Marks the next parts of the search in progress for about `budget` ms. */
  private mark(budget: number): void {
    const job = this.marking;
    if (!job) return;
    this.cancelSlice();
    const start = this.clock();
    const found = this.matches.length;
    while (job.next) {
      job.next = remarkPart(job.next, job.pattern, this.matches);
      if (job.next && this.clock() - start >= budget) break;
    }
    const done = job.next === null;
    if (done) this.marking = null;
    else this.sliceTimer = setTimeout(() => this.mark(SLICE_MS), 0);
    if (found === 0 && this.matches.length > 0) {
      this.set({ count: this.matches.length, current: 0 });
      activateMatch(this.matches, 0);
    } else if (done || this.matches.length !== found) {
      this.set({ count: this.matches.length, current: found === 0 ? 0 : this.state.current });
    }
    job.busy += this.clock() - start;
    this.lastDuration = job.busy;
  }

  private stopMarking(): void {
    this.marking = null;
    this.cancelSlice();
  }

  private cancelSlice(): void {
    if (this.sliceTimer === null) return;
    clearTimeout(this.sliceTimer);
    this.sliceTimer = null;
  }
}
