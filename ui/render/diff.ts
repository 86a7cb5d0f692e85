// Block diff of two renderings: which top-level blocks of the current rendering are new or
// edited, and which blocks of the committed rendering are gone.
//
// Both texts are compared as rendered HTML, block by block. A block's identity (`sig`) is its
// tag plus its whitespace-normalised text, so re-wrapped lines or a changed image URL do not
// count as changes. Blocks with equal identities are aligned by a longest common subsequence;
// in each gap between aligned blocks, a new block that shares enough words with a vanished
// block of the same tag is "modified", any other new block is "added", and vanished blocks
// that were not claimed are shown again as removals before the gap.

export interface Block {
  /** Lower-case tag name. */
  tag: string;
  /** Text content, runs of white space collapsed to one space, trimmed. */
  text: string;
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

const SIMILARITY_THRESHOLD = 0.4;

// An inert document: parsing into it loads no images and runs nothing, unlike a container
// made by the live page.
let inertDocument: Document | null = null;

function parsingContainer(): HTMLElement {
  inertDocument ??= document.implementation.createHTMLDocument('');
  return inertDocument.createElement('div');
}

export function splitBlocks(html: string): Block[] {
  const container = parsingContainer();
  container.innerHTML = html;
  const blocks: Block[] = [];
  for (const el of Array.from(container.children)) {
    const tag = el.tagName.toLowerCase();
    const text = (el.textContent ?? '').replace(/\s+/g, ' ').trim();
    blocks.push({ tag, text, sig: `${tag}\u0000${text}`, html: el.outerHTML });
  }
  return blocks;
}

function wordSet(text: string): Set<string> {
  return new Set(text.split(' ').filter((w) => w !== ''));
}

export function blocksSimilar(a: Block, b: Block): boolean {
  if (a.tag !== b.tag) return false;
  if (a.text === '' && b.text === '') return true;
  const wa = wordSet(a.text);
  const wb = wordSet(b.text);
  if (wa.size === 0 || wb.size === 0) return false;
  let shared = 0;
  for (const w of wa) if (wb.has(w)) shared++;
  return shared / (wa.size + wb.size - shared) >= SIMILARITY_THRESHOLD;
}

/** Index pairs (i into `before`, j into `after`) of a longest common subsequence of `sig`s. */
export function matchBlocks(before: Block[], after: Block[]): Array<[number, number]> {
  const n = before.length;
  const m = after.length;
  if (n === 0 || m === 0) return [];
  const width = m + 1;
  // L[i][j]: length of the longest common subsequence of before[i..] and after[j..].
  const L = new Int32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    const sig = before[i].sig;
    const row = i * width;
    const below = row + width;
    for (let j = m - 1; j >= 0; j--) {
      L[row + j] =
        sig === after[j].sig ? L[below + j + 1] + 1 : Math.max(L[below + j], L[row + j + 1]);
    }
  }
  const pairs: Array<[number, number]> = [];
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (before[i].sig === after[j].sig) {
      pairs.push([i, j]);
      i++;
      j++;
    } else if (L[(i + 1) * width + j] >= L[i * width + j + 1]) {
      i++; // ties advance the baseline side
    } else {
      j++;
    }
  }
  return pairs;
}

export function diffBlocks(currentHtml: string, baselineHtml: string): DiffResult {
  const after = splitBlocks(currentHtml);
  const before = splitBlocks(baselineHtml);
  const marks = new Map<number, BlockMark>();
  const removals: Removal[] = [];
  if (before.length * after.length > MAX_BLOCK_PRODUCT) return { marks, removals, tooLarge: true };

  const pairs = matchBlocks(before, after);
  pairs.push([before.length, after.length]);
  let beforeCursor = 0;
  let afterCursor = 0;
  for (const [i, j] of pairs) {
    const taken = new Array<boolean>(i - beforeCursor).fill(false);
    for (let a = afterCursor; a < j; a++) {
      let found = -1;
      for (let r = 0; r < taken.length; r++) {
        if (!taken[r] && blocksSimilar(before[beforeCursor + r], after[a])) {
          found = r;
          break;
        }
      }
      if (found >= 0) {
        taken[found] = true;
        marks.set(a, 'modified');
      } else {
        marks.set(a, 'added');
      }
    }
    for (let r = 0; r < taken.length; r++) {
      if (!taken[r]) removals.push({ beforeIndex: afterCursor, html: before[beforeCursor + r].html });
    }
    beforeCursor = i + 1;
    afterCursor = j + 1;
  }
  return { marks, removals, tooLarge: false };
}
