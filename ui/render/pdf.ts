// PDF export of the rendered document: an off-screen copy restyled for print, page breaks chosen
// from the copy's measured blocks so that blocks, table rows, code lines and headings are not cut
// badly, and one image slice per A4 page with the page number at the foot.
//
// The copy is laid out in the window (that is where the breaks are measured) and captured by the
// shell: it lays the same HTML and style sheets out at the same width in a view of its own,
// photographs it a page slice at a time and places the slices in the PDF, so that memory holds one
// slice and never the whole document's bitmap.
import type { SaveDialogOptions } from '../bridge/services';
import { unwrapParts } from './blocks';

/** CSS pixels per millimetre. */
export const PX_PER_MM = 96 / 25.4;
/** Width of the copy in CSS px: the 180 mm content box of an A4 page with 15 mm margins. */
export const COPY_WIDTH = Math.round(180 * PX_PER_MM); // 680
/** Height of the content box in CSS px. */
export const PAGE_HEIGHT_CSS = Math.round(267 * PX_PER_MM); // 1009
/** Image pixels per CSS pixel asked of the capture. */
export const CAPTURE_SCALE = 2;
/** No break is placed within this many image pixels below the top of the current page. */
const MIN_FILL = 8;
/** A heading whose bottom lies this close above a break still counts as standing at the foot. */
const HEADING_SNAP = 4;
/** Headings starting this many CSS px or less above a break move to the next page. */
const HEADING_LOOK_BACK_CSS = 80;
/** Line height assumed for code whose computed line height is not a number ("normal"). */
const DEFAULT_CODE_LINE_HEIGHT = 24;
const HEADINGS = new Set(['H1', 'H2', 'H3', 'H4']);

export interface Span {
  top: number;
  bottom: number;
}

export interface Block extends Span {
  el: Element;
  tag: string;
  isHeading: boolean;
  subBreaks: Span[] | null;
}

export const FONT_FAMILY =
  '"PingFang SC", "Hiragino Sans GB", "Microsoft YaHei", -apple-system, BlinkMacSystemFont, "Helvetica Neue", Helvetica, Arial, sans-serif';
const MONO_FAMILY = '"SF Mono", "Menlo", "Fira Code", Consolas, monospace';

/**
 * The print look, scoped to the off-screen container so that it applies to the copy only. Every
 * declaration wins over the document look: light palette whatever the theme, every block fully
 * rendered and at full opacity, long code lines wrapped rather than clipped.
 */
export const EXPORT_CSS = `
.pdf-export .markdown-content > * {
  content-visibility: visible !important;
  contain-intrinsic-size: none !important;
  contain: none !important;
  opacity: 1 !important;
  filter: none !important;
}
.pdf-export .markdown-body,
.pdf-export .markdown-body :is(h1, h2, h3, h4, h5, h6, p, li, blockquote, td, th, span, strong, em, a, .callout, .callout-title) {
  font-family: ${FONT_FAMILY} !important;
}
.pdf-export .markdown-body :is(code, pre, pre code) {
  font-family: ${MONO_FAMILY} !important;
}
.pdf-export .markdown-body :is(h1, h2, h3) { letter-spacing: 0 !important; }
.pdf-export .markdown-body {
  --bg: #fff; --paper: #fff; --bg-primary: #fff;
  --text-primary: #1a1a1a; --text-secondary: #4a4a4a; --text-muted: #8a8a8a; --text-faint: #b0b0b0;
  --border: #d0d7de; --accent: #0969da; --code-bg: #f6f8fa; --code-text: #24292f;
  --code-inline-bg: rgba(0,0,0,0.05); --code-inline-color: #1a1a1a; --link: #0969da;
  --blockquote-bg: rgba(0,0,0,0.03); --blockquote-border: #d0d7de;
  --table-header-bg: rgba(0,0,0,0.04); --table-stripe: rgba(0,0,0,0.02); --bg-hover: rgba(0,0,0,0.05);
  --block-spacing: 0.75em;
  background: #fff !important; color: #1a1a1a !important;
  box-shadow: none !important; border-radius: 0 !important; outline: none !important;
}
.pdf-export .markdown-body h1 { margin: 0 0 0.5em !important; font-size: 1.7em !important; }
.pdf-export .markdown-body h2 { margin: 1.3em 0 0.4em !important; font-size: 1.25em !important; }
.pdf-export .markdown-body h3 { margin: 1.1em 0 0.35em !important; font-size: 1.05em !important; }
.pdf-export .markdown-body :is(h4, h5, h6) { margin: 0.9em 0 0.25em !important; }
.pdf-export .markdown-body p { margin-top: 0.6em !important; margin-bottom: 0.6em !important; }
.pdf-export .markdown-body :is(ul, ol) { margin-top: 0.6em !important; margin-bottom: 0.6em !important; }
.pdf-export .markdown-body li { margin-top: 0.2em !important; margin-bottom: 0.2em !important; }
.pdf-export .markdown-body blockquote { margin: 1em 0 !important; padding: 0.5em 1em !important; }
.pdf-export .markdown-body blockquote p { margin: 0.3em 0 !important; }
.pdf-export .markdown-body pre { margin: 1em 0 !important; }
.pdf-export .markdown-body table {
  margin: 1em 0 !important; border-radius: 0 !important; border-collapse: collapse !important;
  border-spacing: 0 !important; box-shadow: none !important; border: 1px solid #d0d7de !important;
  line-height: 1.4 !important;
}
.pdf-export .markdown-body th {
  padding: 6px 10px !important; font-size: 0.8em !important; line-height: 1.3 !important;
  border-bottom: 1.5px solid #d0d7de !important;
}
.pdf-export .markdown-body td {
  padding: 5px 10px !important; line-height: 1.4 !important; border-bottom: 1px solid #e8e8e8 !important;
}
.pdf-export .markdown-body tr:last-child td { border-bottom: none !important; }
.pdf-export .markdown-body tr:nth-child(even) td { background: rgba(0,0,0,0.02) !important; }
.pdf-export .markdown-body hr { margin: 1.5em 0 !important; }
.pdf-export .markdown-body img { margin: 1em auto !important; }
.pdf-export .markdown-body .callout { margin: 1em 0 !important; padding: 0.6em 1em !important; }
.pdf-export .markdown-body .callout p { margin: 0.25em 0 !important; }
.pdf-export .markdown-body input[type="checkbox"] {
  vertical-align: middle !important; margin-right: 0.4em !important; accent-color: #0969da !important;
}
.pdf-export .markdown-body pre code {
  white-space: pre-wrap !important; word-break: break-all !important; overflow-wrap: anywhere !important;
  overflow: visible !important;
}
.pdf-export .markdown-body pre { overflow: visible !important; }
`;

/** The inline style of the copy of the document element, replacing its own entirely. */
const COPY_STYLE =
  'background:#fff;color:#1a1a1a;padding:0;max-width:none;width:100%;box-shadow:none;border-radius:0;';

/** The container's look in the window (far left of the visible area) and in the capture. */
function containerStyle(offscreen: boolean): string {
  const place = offscreen ? 'position:absolute;left:-9999px;top:0;' : 'position:relative;left:0;top:0;';
  return (
    `${place}width:${COPY_WIDTH}px;background:#fff;color:#1a1a1a;font-size:15px;line-height:1.65;` +
    `font-family:${FONT_FAMILY};overflow:visible;`
  );
}

/** The element whose children are the blocks: a single wrapper is stepped into while it holds several. */
function blockContainer(copy: Element): Element {
  let el = copy;
  while (el.children.length === 1 && el.children[0].children.length > 1) el = el.children[0];
  return el;
}

function subBreaksOf(el: Element, origin: number, scale: number): Span[] | null {
  const at = (r: DOMRect): Span => ({
    top: Math.round((r.top - origin) * scale),
    bottom: Math.round((r.bottom - origin) * scale),
  });
  // A table is cut between rows and a list between items, nested items included: each starts
  // on a new line, and a list longer than a page would otherwise leave the page before it empty.
  const cuts = el.tagName === 'TABLE' ? 'tr' : el.tagName === 'UL' || el.tagName === 'OL' ? 'li' : null;
  if (cuts) {
    const parts = el.querySelectorAll(cuts);
    if (parts.length <= 1) return null;
    return Array.from(parts, (part) => at(part.getBoundingClientRect())).filter((s) => s.bottom > s.top);
  }
  if (el.tagName === 'PRE') {
    const code = el.querySelector('code');
    if (!code) return null;
    const view = el.ownerDocument.defaultView;
    const parsed = view ? parseFloat(view.getComputedStyle(code).lineHeight) : NaN;
    const line = Number.isFinite(parsed) ? parsed : DEFAULT_CODE_LINE_HEIGHT;
    const step = Math.round(line * scale);
    if (step < 1) return null;
    const box = at(code.getBoundingClientRect());
    const lines: Span[] = [];
    for (let y = box.top; y < box.bottom; y += step) lines.push({ top: y, bottom: Math.min(y + step, box.bottom) });
    return lines.length >= 2 ? lines : null;
  }
  return null;
}

/** The block records of the container's children, in image pixels from the container's top. */
export function measureBlocks(container: Element, scale: number): Block[] {
  const origin = container.getBoundingClientRect().top;
  const blocks: Block[] = [];
  for (const el of Array.from(container.children)) {
    const r = el.getBoundingClientRect();
    const top = Math.round((r.top - origin) * scale);
    const bottom = Math.round((r.bottom - origin) * scale);
    if (bottom <= top) continue;
    blocks.push({ el, tag: el.tagName, top, bottom, isHeading: HEADINGS.has(el.tagName), subBreaks: subBreaksOf(el, origin, scale) });
  }
  return blocks;
}

/**
 * Page bottoms in image pixels from the top of the block container: strictly increasing, the last
 * one the total height. `pageHeight` is the content box's height in image pixels.
 */
export function computePageBreaks(copy: Element, scale: number, pageHeight: number): number[] {
  const container = blockContainer(copy);
  const total = Math.ceil(container.getBoundingClientRect().height * scale);
  if (total <= pageHeight) return [total];
  return breaksOf(measureBlocks(container, scale), total, pageHeight, Math.round(HEADING_LOOK_BACK_CSS * scale));
}

function breaksOf(blocks: Block[], total: number, P: number, lookBack: number): number[] {
  const breaks: number[] = [];
  let start = 0;
  while (start + P < total) {
    const ideal = start + P;
    const floor = start + MIN_FILL;
    let brk = ideal;
    let candidate: number | null = null;
    for (const b of blocks) {
      if (b.bottom <= start) continue;
      if (b.top >= ideal) {
        if (b.top > floor) candidate = b.top;
        break;
      }
      if (b.bottom > ideal) {
        // The block crosses the page's foot: move it whole when it fits on a page, otherwise cut
        // it at its last place inside this page where it may be cut.
        const height = b.bottom - b.top;
        if (height <= P) {
          if (b.top > floor) candidate = b.top;
        } else if (b.subBreaks) {
          let last: number | null = null;
          for (const s of b.subBreaks) {
            if (s.top > ideal) break;
            if (s.top > floor) last = s.top;
          }
          if (last !== null) candidate = last;
        }
        break;
      }
      if (b.bottom > floor) candidate = b.bottom;
    }
    if (candidate !== null && candidate > floor) brk = candidate;

    // A chain of headings directly above the break moves to the next page together.
    if (start < brk && brk < ideal) {
      let h = brk;
      for (let i = blocks.length - 1; i >= 0; i--) {
        const b = blocks[i];
        if (b.bottom <= start) break;
        if (b.bottom > h) continue;
        if (b.isHeading && b.bottom >= h - HEADING_SNAP && b.top > floor) h = b.top;
        else break;
      }
      if (h < brk && h > floor) brk = h;
    }

    // A heading starting just above the break goes with the text that follows it.
    if (brk > start) {
      for (const b of blocks) {
        if (b.bottom <= start) continue;
        if (b.top >= brk) break;
        if (b.isHeading && b.top >= brk - lookBack && b.top > floor) {
          brk = b.top;
          break;
        }
      }
    }

    if (brk <= start) brk = start + P;
    breaks.push(brk);
    start = brk;
  }
  breaks.push(total);
  return breaks;
}

/** What the export needs of the shell; the workspace passes the bridge's services. */
export interface PdfServices {
  saveDialog(options: SaveDialogOptions): Promise<string | null>;
  /** Lays the copy out for capture; resolves with the captured size in image pixels. */
  captureOpen(page: { styles: string; html: string; width: number; scale: number }): Promise<{ width: number; height: number }>;
  /** Captures the slices ending at `breaks` and places them on A4 pages; resolves with the PDF. */
  capturePages(pages: { breaks: number[]; offset: number }): Promise<Uint8Array>;
  captureClose(): Promise<unknown>;
  writeFile(path: string, bytes: Uint8Array): Promise<unknown>;
  openExported(path: string): Promise<unknown>;
}

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function nextFrame(win: Window): Promise<void> {
  return new Promise((resolve) => {
    if (typeof win.requestAnimationFrame === 'function') win.requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 16);
  });
}

/** The text of the page's style sheets, except those inside `skip` (the export sheet travels with the copy). */
export function pageStyles(doc: Document, skip: Node): string {
  const parts: string[] = [];
  for (const sheet of Array.from(doc.styleSheets)) {
    if (sheet.ownerNode && skip.contains(sheet.ownerNode)) continue;
    try {
      parts.push(Array.from(sheet.cssRules, (r) => r.cssText).join('\n'));
    } catch {
      // A sheet whose rules cannot be read adds nothing to the copy.
    }
  }
  return parts.join('\n');
}

/** Builds the off-screen container holding the export style sheet and a deep copy of `source`. */
export function buildContainer(source: Element): HTMLDivElement {
  const doc = source.ownerDocument;
  const container = doc.createElement('div');
  container.className = 'pdf-export';
  container.setAttribute('aria-hidden', 'true');
  container.style.cssText = containerStyle(true);
  const style = doc.createElement('style');
  style.textContent = EXPORT_CSS;
  container.appendChild(style);
  const copy = source.cloneNode(true) as HTMLElement;
  // The copy's blocks are measured one by one for page breaks, and its HTML leaves the page:
  // a long document's parts give way to the blocks they hold.
  unwrapParts(copy);
  copy.style.cssText = COPY_STYLE;
  container.appendChild(copy);
  return container;
}

/**
 * Exports `source` (the rendered view's document element) to an A4 PDF the user names in a save
 * dialog. Completes when the file is written, or without a file when the dialog is cancelled;
 * fails with "PDF capture failed: …" or "PDF save failed: …".
 */
export async function exportToPdf(
  source: Element | null,
  title = 'document',
  services: PdfServices,
): Promise<void> {
  if (!source) return;
  const path = await services.saveDialog({ defaultPath: `${title}.pdf`, filters: [{ name: 'PDF', extensions: ['pdf'] }] });
  if (!path) return;

  const doc = source.ownerDocument;
  const win = doc.defaultView ?? window;
  const container = buildContainer(source);
  let opened = false;
  try {
    doc.body.appendChild(container);
    await nextFrame(win);
    await nextFrame(win);
    await new Promise((resolve) => setTimeout(resolve, 50));

    const copy = container.lastElementChild as Element;
    const html = `<div class="pdf-export" style="${containerStyle(false)}">${container.innerHTML}</div>`;
    let captured: { width: number; height: number };
    try {
      opened = true;
      captured = await services.captureOpen({ styles: pageStyles(doc, container), html, width: COPY_WIDTH, scale: CAPTURE_SCALE });
    } catch (err) {
      throw new Error(`PDF capture failed: ${messageOf(err)}`);
    }
    const scale = captured.width / COPY_WIDTH;
    const pageHeight = Math.round(PAGE_HEIGHT_CSS * scale);
    const breaks = computePageBreaks(copy, scale, pageHeight);
    // Breaks count from the top of the block container; the capture counts from the container's.
    const offset = Math.round(
      (blockContainer(copy).getBoundingClientRect().top - container.getBoundingClientRect().top) * scale,
    );
    let bytes: Uint8Array;
    try {
      bytes = await services.capturePages({ breaks, offset });
    } catch (err) {
      throw new Error(`PDF capture failed: ${messageOf(err)}`);
    }
    try {
      await services.writeFile(path, bytes);
    } catch (err) {
      throw new Error(`PDF save failed: ${messageOf(err)}`);
    }
    // Showing the result is a courtesy: a refusal or a missing viewer changes nothing.
    await services.openExported(path).catch(() => undefined);
  } finally {
    container.remove();
    if (opened) await services.captureClose().catch(() => undefined);
  }
}
