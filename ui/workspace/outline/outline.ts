// The outline's reading of the rendered document: its level 1–4 headings in document order,
// the one the reader has reached, and the scroll to one of them.

export interface OutlineEntry {
  level: 1 | 2 | 3 | 4;
  text: string;
  idx: number;
}

/** A heading is active while its top is less than this far below the top of the scroll area. */
export const ACTIVE_ZONE_PX = 100;

/** The headings listed: those of the document element, or of the scroll area when there is none. */
export function headingSet(scroller: ParentNode): HTMLElement[] {
  const root = scroller.querySelector('.markdown-body') ?? scroller;
  return Array.from(root.querySelectorAll<HTMLElement>('h1, h2, h3, h4'));
}

export function readEntries(headings: readonly HTMLElement[]): OutlineEntry[] {
  return headings.map((h, idx) => ({ level: Number(h.tagName[1]) as OutlineEntry['level'], text: (h.textContent ?? '').trim(), idx }));
}

/** The highest level (smallest number) in the list. */
export function topLevel(entries: readonly OutlineEntry[]): number {
  return entries.reduce((top, e) => Math.min(top, e.level), 4);
}

/** Left padding of an entry: 14 px, and 12 px more per level below the list's highest. */
export function entryIndent(level: number, entries: readonly OutlineEntry[], top = topLevel(entries)): number {
  return 14 + (level - top) * 12;
}

/**
 * The index of the last heading whose top is less than `ACTIVE_ZONE_PX` below `containerTop`,
 * or -1. The headings are in document order, so their tops only grow along the list: a binary
 * search measures about log2(n) of them instead of every one.
 */
export function activeHeading(headings: readonly Element[], containerTop: number): number {
  let lo = 0;
  let hi = headings.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (headings[mid]!.getBoundingClientRect().top - containerTop < ACTIVE_ZONE_PX) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}
