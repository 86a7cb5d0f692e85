// Decorations applied in place to the rendered document after each insertion: syntax colouring
// of code blocks, spacing between CJK and Latin text, and resolution of local images.
import { assetUrl } from '../bridge/services';
import { runHighlightJob } from './highlighter';
import type { HighlightRequest, HighlightResult } from './highlightCore';

// ---------------------------------------------------------------------------------------------
// Syntax colouring

const NO_HIGHLIGHT = /^no-?highlight$/i;
const LANGUAGE_CLASS = /^(?:language|lang)-(.+)$/;

/**
 * The block's language from the first "language-X" / "lang-X" class of the code element or its
 * `pre`: a name, null for automatic detection, or false when the block must stay plain.
 */
function blockLanguage(code: Element): string | null | false {
  for (const el of [code, code.parentElement]) {
    if (!el) continue;
    for (const cls of el.classList) {
      if (NO_HIGHLIGHT.test(cls)) return false;
      const m = LANGUAGE_CLASS.exec(cls);
      if (m) return NO_HIGHLIGHT.test(m[1]) ? false : m[1];
    }
  }
  return null;
}

/** The name of the timeline entries of each batch of colouring results applied (benchmarks read them). */
export const COLOUR_MEASURE = 'quillora:colour';

/** Blocks handed to the colourer already: a later pass over the same content leaves them to it. */
const queued = new WeakSet<Element>();

function applyColouring(code: Element, result: HighlightResult): void {
  code.innerHTML = result.html;
  code.classList.add('hljs', `language-${result.language}`);
  code.setAttribute('data-highlighted', 'yes');
}

/**
 * Colours every `pre > code` block of the content element that is not coloured yet, nor
 * already on its way to be. The work happens off the UI thread (labelled blocks first, then
 * those needing detection); results that arrive after the content element was given new HTML
 * are dropped. Resolves when done or dropped. `onColoured` then learns how many blocks were
 * coloured: colouring replaces the text of those blocks, so whatever was placed inside them
 * (search marks) is gone. `within` narrows the blocks to those of a piece about to go into the
 * content element, so that a long document is coloured while the rest of it arrives. `when`
 * decides when each block's colours go in (at once unless told): the view of a document that is
 * still going in holds those out of sight for the next slice of blocks.
 */
export function highlightCode(
  content: HTMLElement,
  onColoured?: (blocks: number) => void,
  within: ParentNode = content,
  when: (code: Element, apply: () => void) => void = (_code, apply) => apply(),
): Promise<void> {
  const codes = Array.from(within.querySelectorAll('pre code')).filter((code) => !queued.has(code));
  if (codes.length === 0) return Promise.resolve();
  let coloured = 0;

  const labelled: HighlightRequest[] = [];
  const detect: HighlightRequest[] = [];
  codes.forEach((code, id) => {
    if (code.hasAttribute('data-highlighted')) return;
    const language = blockLanguage(code);
    if (language === false) return;
    queued.add(code);
    (language === null ? detect : labelled).push({ id, text: code.textContent ?? '', language });
  });

  // New HTML replaces the elements collected here; the first one tells whether that happened.
  // A content element taken out of the page (its document closed, the view gone) still holds
  // its blocks: colouring them would be work for nothing and would keep the document alive.
  const first = codes[0];
  return runHighlightJob({
    blocks: labelled.concat(detect),
    isStale: () => !content.isConnected || !content.contains(first),
    onResults: (results) => {
      const start = performance.now();
      for (const r of results) {
        const code = codes[r.id];
        when(code, () => {
          // Never colour twice, and never colour a block that no longer belongs to this content.
          if (code.hasAttribute('data-highlighted') || !content.contains(code)) return;
          applyColouring(code, r);
          coloured++;
        });
      }
      performance.measure?.(COLOUR_MEASURE, { start, end: performance.now() });
    },
  }).then(() => onColoured?.(coloured));
}

// ---------------------------------------------------------------------------------------------
// Spacing between CJK and Latin text

const CJK = '\u2e80-\u9fff\uf900-\ufaff\ufe30-\ufe4f';
const CJK_THEN_LATIN = new RegExp(`([${CJK}])(?=[A-Za-z0-9$%#@&])`, 'g');
const LATIN_THEN_CJK = new RegExp(`([A-Za-z0-9%!?])(?=[${CJK}])`, 'g');
const HAS_CJK = new RegExp(`[${CJK}]`);
const SKIPPED = new Set(['PRE', 'CODE', 'SCRIPT', 'STYLE']);

/**
 * Inserts a space where CJK and Latin letters or digits meet inside one text node. Applying it
 * again changes nothing, so parts of a document may be spaced before they are inserted.
 */
export function spaceCjkLatin(content: HTMLElement | DocumentFragment): void {
  const doc = content.ownerDocument;
  const walker = doc.createTreeWalker(content, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (node) =>
      node.nodeType === Node.ELEMENT_NODE
        ? SKIPPED.has((node as Element).tagName.toUpperCase())
          ? NodeFilter.FILTER_REJECT // code keeps its text exactly, even under search marks
          : NodeFilter.FILTER_SKIP
        : NodeFilter.FILTER_ACCEPT,
  });
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue ?? '';
    if (!HAS_CJK.test(text)) continue;
    const spaced = text.replace(CJK_THEN_LATIN, '$1 ').replace(LATIN_THEN_CJK, '$1 ');
    if (spaced !== text) node.nodeValue = spaced;
  }
}

// ---------------------------------------------------------------------------------------------
// Local images

export const IMAGE_BLOCKED_ALT = 'image blocked';
export const IMAGE_BLOCKED_TITLE = 'Image path outside document directory was blocked';
export const IMAGE_UNAVAILABLE_TITLE = 'Image could not be shown: missing, unreadable or too large';

// A local image the shell refuses (too large, not an image, unreadable) reads as blocked
// rather than as a silent broken picture.
function markUnavailable(this: HTMLImageElement): void {
  if (!this.getAttribute('alt')) this.setAttribute('alt', IMAGE_BLOCKED_ALT);
  this.setAttribute('title', IMAGE_UNAVAILABLE_TITLE);
}

function percentDecode(ref: string): string {
  try {
    return decodeURIComponent(ref);
  } catch {
    return ref;
  }
}

/**
 * Resolves an image reference against the document's folder: the absolute path of a file in that
 * folder or below it, or null when the reference leaves the folder, is absolute, or the
 * document has no absolute folder.
 */
export function resolveImagePath(ref: string, dir: string | null): string | null {
  if (!dir || !dir.startsWith('/')) return null;
  if (ref.startsWith('/') || /^[A-Za-z]:[\\/]/.test(ref)) return null;
  const segments = dir.split('/').filter((s) => s !== '');
  const floor = segments.length;
  for (const seg of ref.split('/')) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..') {
      segments.pop();
      if (segments.length < floor) return null;
    } else {
      segments.push(seg);
    }
  }
  return '/' + segments.join('/');
}

/** Points relative images at the files next to the document; blocks everything else local. */
export function resolveLocalImages(content: HTMLElement, dir: string | null): void {
  for (const img of content.querySelectorAll('img')) {
    const src = img.getAttribute('src');
    if (!src || src.startsWith('http') || src.startsWith('data:') || src.startsWith('asset:')) continue;
    const path = resolveImagePath(percentDecode(src), dir);
    if (path === null) {
      img.removeAttribute('src');
      if (!img.getAttribute('alt')) img.setAttribute('alt', IMAGE_BLOCKED_ALT);
      img.setAttribute('title', IMAGE_BLOCKED_TITLE);
    } else {
      img.addEventListener('error', markUnavailable, { once: true });
      img.setAttribute('src', assetUrl(path));
    }
  }
}
