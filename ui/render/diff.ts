// Block diff of two renderings: which top-level blocks of the current rendering are new or
// edited, and which blocks of the committed rendering are gone.
//
// Both texts are compared as rendered HTML, block by block. A block's identity (`sig`) is its
// tag plus its whitespace-normalised text, so re-wrapped lines or a changed image URL do not
// count as changes. Blocks with equal identities are aligned by a longest common subsequence;
// in each gap between aligned blocks, a new block that shares enough words with a vanished
// block of the same tag is "modified", any other new block is "added", and vanished blocks
// that were not claimed are shown again as removals before the gap.

/** What the comparison needs of a block; plain data, so a worker can compare. */
export interface BlockKey {
  /** Lower-case tag name. */
  tag: string;
  /** Text content, runs of white space collapsed to one space, trimmed. */
  text: string;
}

export interface Block extends BlockKey {
  /** `tag` + U+0000 + `text`: the identity used for alignment. */
  sig: string;
  /** Outer HTML, for showing a removed block. */
  html: string;
}

export type BlockMark = 'added' | 'modified';

export interface Removal {
  /** Index of the current block the removed block is shown before; the block count means "at the end". */
  beforeIndex: number;
  html: string;
}

export interface DiffResult {
  marks: Map<number, BlockMark>;
  removals: Removal[];
  tooLarge: boolean;
}

/** The alignment table holds (n+1)(m+1) 32-bit cells; this bound keeps it near 16 MB. */
export const MAX_BLOCK_PRODUCT = 4_000_000;

/**
 * Beyond the table's bound, blocks are aligned by following the runs they share, in time and
 * memory that grow with the number of blocks added and removed (D) rather than with the
 * product of the block counts. Its trace keeps about D² cells: this bound on D keeps it near
 * the table's 16 MB. Two renderings that differ in more blocks than this are not compared.
 */
export const MAX_CHANGED_BLOCKS = 2_000;

const SIMILARITY_THRESHOLD = 0.4;

// An inert document: parsing into it loads no images and runs nothing, unlike a container
// made by the live page.
let inertDocument: Document | null = null;

export function parsingContainer(): HTMLElement {
  inertDocument ??= document.implementation.createHTMLDocument('');
  return inertDocument.createElement('div');
}

export function splitBlocks(html: string): Block[] {
  const container = parsingContainer();
  container.innerHTML = html;
  const blocks: Block[] = [];
  for (const el of Array.from(container.children)) blocks.push(makeBlock(el.tagName.toLowerCase(), el.textContent ?? '', el.outerHTML));
  return blocks;
}

/** A block from its tag, its text content as the page reads it, and its outer HTML. */
export function makeBlock(tag: string, textContent: string, html: string): Block {
  const text = textContent.replace(/\s+/g, ' ').trim();
  return { tag, text, sig: signature({ tag, text }), html };
}

function signature(block: BlockKey): string {
  return `${block.tag}\u0000${block.text}`;
}

function wordSet(text: string): Set<string> {
  return new Set(text.split(' ').filter((w) => w !== ''));
}

function shareEnough(wa: Set<string>, wb: Set<string>): boolean {
  if (wa.size === 0 || wb.size === 0) return false;
  let shared = 0;
  for (const w of wa) if (wb.has(w)) shared++;
  return shared / (wa.size + wb.size - shared) >= SIMILARITY_THRESHOLD;
}

export function blocksSimilar(a: BlockKey, b: BlockKey): boolean {
  if (a.tag !== b.tag) return false;
  if (a.text === '' && b.text === '') return true;
  return shareEnough(wordSet(a.text), wordSet(b.text));
}

/**
 * Every block's identity as a small number, equal numbers for equal `sig`s, so that the
 * alignment compares numbers instead of long strings.
 */
function identities(before: readonly BlockKey[], after: readonly BlockKey[]): [Int32Array, Int32Array] {
  const ids = new Map<string, number>();
  const number = (list: readonly BlockKey[]) => {
    const out = new Int32Array(list.length);
    list.forEach((block, i) => {
      const sig = signature(block);
      let id = ids.get(sig);
      if (id === undefined) ids.set(sig, (id = ids.size));
      out[i] = id;
    });
    return out;
  };
  return [number(before), number(after)];
}

/** The longest common subsequence by the full table, ties advancing the baseline side. */
function alignByTable(a: Int32Array, b: Int32Array): Array<[number, number]> {
  const n = a.length;
  const m = b.length;
  if (n === 0 || m === 0) return [];
  const width = m + 1;
  // L[i][j]: length of the longest common subsequence of before[i..] and after[j..].
  const L = new Int32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    const id = a[i]!;
    const row = i * width;
    const below = row + width;
    for (let j = m - 1; j >= 0; j--) {
      L[row + j] = id === b[j] ? L[below + j + 1]! + 1 : Math.max(L[below + j]!, L[row + j + 1]!);
    }
  }
  const pairs: Array<[number, number]> = [];
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[i] === b[j]) {
      pairs.push([i, j]);
      i++;
      j++;
    } else if (L[(i + 1) * width + j]! >= L[i * width + j + 1]!) {
      i++; // ties advance the baseline side
    } else {
      j++;
    }
  }
  return pairs;
}

/**
 * A longest common subsequence by the shortest edit script (blocks removed plus blocks added),
 * found diagonal by diagonal; null when the script is longer than `maxChanges`. The furthest
 * point of each diagonal is kept for every script length, then the path is walked back.
 */
function alignByEdits(a: Int32Array, b: Int32Array, maxChanges: number): Array<[number, number]> | null {
  const n = a.length;
  const m = b.length;
  const limit = Math.min(maxChanges, n + m);
  const offset = limit + 1;
  // v[offset + k]: the furthest baseline index reached on diagonal k (baseline index minus
  // current index) with the script length of this round.
  const v = new Int32Array(2 * limit + 3);
  // trace[d] holds v for diagonals -d-1 … d+1 as it was when round d started.
  const trace: Int32Array[] = [];
  for (let d = 0; d <= limit; d++) {
    trace.push(v.slice(offset - d - 1, offset + d + 2));
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1]! < v[offset + k + 1]!) ? v[offset + k + 1]! : v[offset + k - 1]! + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) return walkBack(trace, n, m);
    }
  }
  return null;
}

function walkBack(trace: Int32Array[], n: number, m: number): Array<[number, number]> {
  const pairs: Array<[number, number]> = [];
  let x = n;
  let y = m;
  for (let d = trace.length - 1; d >= 0; d--) {
    const row = trace[d]!;
    const at = (k: number) => row[k + d + 1]!;
    const k = x - y;
    const prevK = k === -d || (k !== d && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const prevX = at(prevK);
    const prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      x--;
      y--;
      pairs.push([x, y]);
    }
    x = prevX;
    y = prevY;
  }
  return pairs.reverse();
}

/** Index pairs (i into `before`, j into `after`) of a longest common subsequence of `sig`s. */
export function matchBlocks(before: readonly BlockKey[], after: readonly BlockKey[]): Array<[number, number]> {
  const [a, b] = identities(before, after);
  return alignByTable(a, b);
}

/**
 * The alignment the diff uses: the full table while the block counts allow it, otherwise the
 * edit-script search; null when the renderings differ in too many blocks to compare.
 */
export function alignBlocks(before: readonly BlockKey[], after: readonly BlockKey[]): Array<[number, number]> | null {
  const [a, b] = identities(before, after);
  if (a.length * b.length <= MAX_BLOCK_PRODUCT) return alignByTable(a, b);
  return alignByEdits(a, b, MAX_CHANGED_BLOCKS);
}

/** A diff of two block lists; removals name the baseline block shown. Plain data, for a worker. */
export interface BlockListDiff {
  marks: Array<[number, BlockMark]>;
  /** [index of the current block it is shown before, index of the baseline block]. */
  removals: Array<[number, number]>;
  tooLarge: boolean;
}

export function diffBlockLists(before: readonly BlockKey[], after: readonly BlockKey[]): BlockListDiff {
  const marks: Array<[number, BlockMark]> = [];
  const removals: Array<[number, number]> = [];
  const pairs = alignBlocks(before, after);
  if (pairs === null) return { marks, removals, tooLarge: true };

  // Word sets are made once per block, however many candidates a block is held against.
  const words = new Map<BlockKey, Set<string>>();
  const wordsOf = (block: BlockKey) => {
    let set = words.get(block);
    if (!set) words.set(block, (set = wordSet(block.text)));
    return set;
  };
  const similar = (a: BlockKey, b: BlockKey) => a.tag === b.tag && ((a.text === '' && b.text === '') || shareEnough(wordsOf(a), wordsOf(b)));

  pairs.push([before.length, after.length]);
  let beforeCursor = 0;
  let afterCursor = 0;
  for (const [i, j] of pairs) {
    const taken = new Array<boolean>(i - beforeCursor).fill(false);
    for (let a = afterCursor; a < j; a++) {
      let found = -1;
      for (let r = 0; r < taken.length; r++) {
        if (!taken[r] && similar(before[beforeCursor + r]!, after[a]!)) {
          found = r;
          break;
        }
      }
      if (found >= 0) taken[found] = true;
      marks.push([a, found >= 0 ? 'modified' : 'added']);
    }
    for (let r = 0; r < taken.length; r++) {
      if (!taken[r]) removals.push([afterCursor, beforeCursor + r]);
    }
    beforeCursor = i + 1;
    afterCursor = j + 1;
  }
  return { marks, removals, tooLarge: false };
}

export function diffBlocks(currentHtml: string, baselineHtml: string): DiffResult {
  const after = splitBlocks(currentHtml);
  const before = splitBlocks(baselineHtml);
  const diff = diffBlockLists(before, after);
  return {
    marks: new Map(diff.marks),
    removals: diff.removals.map(([beforeIndex, index]) => ({ beforeIndex, html: before[index]!.html })),
    tooLarge: diff.tooLarge,
  };
}
