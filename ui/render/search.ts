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
  const pattern = new RegExp(escapeRegExp(query), 'gi');
  const doc = content.ownerDocument;
  const walker = doc.createTreeWalker(content, NodeFilter.SHOW_TEXT);
  // Collected first: replacing nodes while walking would move the walker.
  const hits: Text[] = [];
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    const parent = node.parentElement;
    if (!parent || SKIPPED_PARENTS.has(parent.tagName.toUpperCase())) continue;
    if (parent.classList.contains(MARK_CLASS)) continue;
    pattern.lastIndex = 0;
    if (pattern.test(node.data)) hits.push(node);
  }
  const marks: HTMLElement[] = [];
  for (const node of hits) {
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
      marks.push(mark);
      at = m.index + m[0].length;
    }
    if (at < text.length) pieces.append(text.slice(at));
    node.replaceWith(pieces);
  }
  return marks;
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
  matches.forEach((mark, i) => {
    if (i !== index) mark.classList.remove(ACTIVE_CLASS);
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
  /** How long the last search took, in ms. */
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
      clearMatches(content);
      if (this.content === content) {
        this.content = null;
        this.matches = [];
      }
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

  /** Runs a search that is waiting for the next frame at once (a step key needs its marks). */
  flush(): void {
    if (this.timer === null) return;
    this.cancelPending();
    this.run();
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
    const start = this.clock();
    if (content) clearMatches(content);
    this.matches = open && content && !isBlankQuery(query) ? highlightMatches(content, query) : [];
    this.set({ count: this.matches.length, current: 0 });
    if (this.matches.length > 0) activateMatch(this.matches, 0);
    this.runs++;
    this.lastDuration = this.clock() - start;
  }
}
