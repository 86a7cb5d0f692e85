// The read-mode display of the active document: renders the text, inserts the HTML and decorates
// it in place. Other features lay their marks over the inserted document through hooks that run
// in a fixed order after every insertion.
//
// Structure: scroll container → column (at most 860 px) → document element (`markdown-body`,
// carrying the reading typography) → content element (the rendered HTML) → top-level blocks.
// The content element carries `aria-busy="true"` while a long document is still going in.
import { useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { openingOf, renderMarkdown } from './markdown';
import { boundedDocument } from './bounds';
import { highlightCode, resolveLocalImages, spaceCjkLatin } from './decorations';
import { renderInPieces } from './renderClient';
import { sanitizeToFragment } from './sanitize';
import { applyArrival, installLinkHandling, LinkNavigatorContext } from './links';

export interface Typography {
  fontSize: number;
  lineHeight: number;
  blockSpacing: number;
}

export const DEFAULT_TYPOGRAPHY: Typography = { fontSize: 16, lineHeight: 1.85, blockSpacing: 1 };

type ContentHook = (content: HTMLElement) => void;

export interface RenderedViewProps {
  /** Markdown of the active tab. */
  text: string;
  /** The active tab's absolute path: images resolve against its folder; scroll resets to top when it changes. */
  path: string | null;
  typography?: Typography;
  /** Review marking step of the decoration pass. */
  reviewHook?: ContentHook;
  /** Search step of the decoration pass. */
  searchHook?: ContentHook;
  /** Focus-mode step. */
  focusHook?: ContentHook;
  /** Receives the content element after every insertion (outline, PDF export), and null when the view goes away. */
  onContent?: (content: HTMLElement | null) => void;
  /** Receives the scroll container (the outline tracks its scrolling), and null when the view goes away. */
  onScrollContainer?: (container: HTMLElement | null) => void;
  /** Floats over the scroll container, e.g. the in-document search bar. */
  overlay?: ReactNode;
  /** Stands in the column above the document element, e.g. a status banner. */
  children?: ReactNode;
}

/** The folder of a path: the path without its last "/" and name ("" for a file at the root). */
export function folderOf(path: string | null): string | null {
  if (path === null) return null;
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

/**
 * Documents whose HTML is longer than `chunkChars` are inserted in slices of about that size,
 * one per frame; shorter ones at once. Documents of more than `offThreadChars` characters are
 * rendered off the UI thread in pieces of about `chunkChars` of source: the first
 * `openingChars` or so are rendered at once and stand in until the pieces arrive, which are
 * then sanitized and inserted a slice per frame (see `insertPieces`).
 */
export const insertion = {
  chunkChars: 64 * 1024,
  offThreadChars: 256 * 1024,
  openingChars: 24 * 1024,
  frameBudgetMs: 40,
  maxSliceMs: 300,
  listBatch: 500,
};

const nextFrame = (fn: () => void): number =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(fn) : (setTimeout(fn, 16) as unknown as number);
const cancelFrame = (id: number): void =>
  typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame(id) : clearTimeout(id);

/**
 * Moves the parsed blocks into the content element a slice per frame. `onSlice` runs after each
 * slice, `onDone` after the last. Returns the function that abandons the insertion.
 */
function insertProgressively(content: HTMLElement, html: string, onSlice: () => void, onDone: () => void): () => void {
  const template = content.ownerDocument.createElement('template');
  template.innerHTML = html;
  const rest = template.content;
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

/**
 * Moves the items of long lists out of a fragment, past the first `listBatch`, and returns the
 * steps that put them back a batch at a time. WebKit lays out a list whose items all arrive at
 * once in time that grows with the square of their number (20,000 footnotes: 1.8 s for bare
 * items), while the same items added in batches take about a tenth of that per batch.
 */
function deferLongLists(fragment: DocumentFragment): (() => void)[] {
  const steps: (() => void)[] = [];
  const batch = insertion.listBatch;
  for (const list of fragment.querySelectorAll('ol, ul')) {
    if (list.children.length <= batch) continue;
    const rest = Array.from(list.children).slice(batch);
    for (const item of rest) item.remove();
    for (let i = 0; i < rest.length; i += batch) {
      const items = rest.slice(i, i + batch);
      steps.push(() => list.append(...items));
    }
  }
  return steps;
}

/**
 * Sanitizes and appends the pieces of a long document: at once as many as cover `firstChars`
 * of HTML (the stand-in they replace was about that long), then a slice per frame. A slice
 * takes at least `frameBudgetMs`, and as long as the previous layout took up to
 * `maxSliceMs`: every layout passes over all blocks inserted so far, so longer slices spend
 * less of the time on layout, within a bound on how long the page stalls. Each piece is
 * spaced between CJK and Latin text before it goes in; spacing the whole document afterwards
 * would lay all of it out once more. The items of long lists follow their piece in batches,
 * one per slice: batches laid out together would cost as much as the whole list at once.
 * Returns the function that abandons the insertion.
 */
function insertPieces(content: HTMLElement, pieces: string[], firstChars: number, onSlice: () => void, onDone: () => void): () => void {
  // Each step inserts something and tells how many characters of HTML that covered, or
  // LAYOUT_ALONE when the slice must end with it so that its layout is not shared.
  const steps: (() => number)[] = pieces.map((piece) => () => {
    const fragment = sanitizeToFragment(piece);
    spaceCjkLatin(fragment);
    const later = deferLongLists(fragment);
    content.appendChild(fragment);
    steps.splice(next, 0, ...later.map((step) => () => (step(), LAYOUT_ALONE)));
    return piece.length;
  });
  let next = 0;
  let cancelled = false;
  let frame = 0;
  let budget = insertion.frameBudgetMs;
  content.replaceChildren();
  const slice = (minChars: number) => {
    const start = performance.now();
    let chars = 0;
    while (next < steps.length) {
      const covered = steps[next++]!();
      if (covered === LAYOUT_ALONE) break;
      chars += covered;
      if (chars >= minChars && performance.now() - start >= budget) break;
    }
    const layoutStart = performance.now();
    void content.offsetHeight;
    budget = Math.min(insertion.maxSliceMs, Math.max(insertion.frameBudgetMs, performance.now() - layoutStart));
    onSlice();
    if (next >= steps.length) onDone();
    else frame = nextFrame(() => !cancelled && slice(0));
  };
  slice(firstChars);
  return () => {
    cancelled = true;
    cancelFrame(frame);
  };
}

export function RenderedView(props: RenderedViewProps) {
  const { path, typography = DEFAULT_TYPOGRAPHY, searchHook, focusHook, reviewHook } = props;
  // A document too large to hold is replaced by a notice before anything else looks at it.
  const text = boundedDocument(props.text);
  const scrollRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  // Latest props for the steps that read them at insertion time.
  const latest = useRef(props);
  latest.current = props;
  // The hook identities the current content was last decorated with.
  const ran = useRef<{ search?: ContentHook; focus?: ContentHook; review?: ContentHook }>({});
  // True while a long document is still being inserted; its pass will run the latest hooks.
  const inserting = useRef(false);
  // Links to other documents are followed by the workspace, which also says where a newly
  // shown document scrolls to (a followed link's fragment, a position to go back to).
  const navigator = useContext(LinkNavigatorContext);
  const navigatorRef = useRef(navigator);
  navigatorRef.current = navigator;
  const [linkStatus, setLinkStatus] = useState<string | null>(null);
  const arrive = () => {
    const content = contentRef.current;
    const scroller = scrollRef.current;
    const shown = latest.current.path;
    if (!content || !scroller || shown === null || inserting.current) return;
    const arrival = navigatorRef.current?.takeArrival(shown);
    if (arrival) applyArrival(content, scroller, arrival);
  };
  const arriveRef = useRef(arrive);
  arriveRef.current = arrive;

  // Rendered again only when the text changes. A long text is rendered off the UI thread; its
  // opening is rendered here to stand in meanwhile.
  const long = text.length > insertion.offThreadChars;
  const html = useMemo(() => (long ? null : renderMarkdown(text)), [text, long]);
  const opening = useMemo(() => (long ? renderMarkdown(openingOf(text, insertion.openingChars)) : null), [text, long]);
  const [rendered, setRendered] = useState<{ text: string; pieces: string[] } | null>(null);
  useEffect(() => {
    if (!long) return;
    const job = renderInPieces(text, insertion.chunkChars);
    void job.result.then((pieces) => {
      if (pieces) setRendered({ text, pieces });
    });
    return job.cancel;
  }, [text, long]);
  const pieces = long && rendered?.text === text ? rendered.pieces : null;
  const dir = folderOf(path);

  // Where a new insertion should leave the scroll position: the top for another document, the
  // current position for new text of the same one.
  const shownPath = useRef(path);

  // Insertion and the decoration pass. A new folder inserts again too: images already pointed at
  // the previous folder's files must be resolved against the new one.
  useLayoutEffect(() => {
    const content = contentRef.current;
    const scroller = scrollRef.current;
    if (!content || !scroller) return;
    const samePath = shownPath.current === path;
    shownPath.current = path;
    const keepTop = samePath ? scroller.scrollTop : 0;

    // Pieces of a long document are spaced as they go in; spacing them again would change
    // nothing but would walk every text node of the document once more.
    const decorate = (spaced = false) => {
      const { searchHook: search, focusHook: focus, reviewHook: review, onContent } = latest.current;
      content.removeAttribute('aria-busy');
      search?.(content);
      void highlightCode(content);
      if (!spaced) spaceCjkLatin(content);
      resolveLocalImages(content, dir);
      focus?.(content);
      review?.(content);
      ran.current = { search, focus, review };
      onContent?.(content);
      arriveRef.current();
    };

    const restoreScroll = () => {
      if (scroller.scrollTop < keepTop && scroller.scrollHeight >= keepTop + scroller.clientHeight) scroller.scrollTop = keepTop;
    };

    if (html === null) {
      if (pieces === null) {
        // Another document's text stays until the new text is rendered; a document newly shown
        // gets the stand-in, without the footnote list its end would carry.
        if (samePath && content.firstChild) return;
        inserting.current = true;
        content.setAttribute('aria-busy', 'true');
        content.innerHTML = opening ?? '';
        content.querySelectorAll(':scope > hr.footnotes-sep, :scope > section.footnotes').forEach((el) => el.remove());
        scroller.scrollTop = keepTop;
        return () => {
          inserting.current = false;
        };
      }
      inserting.current = true;
      content.setAttribute('aria-busy', 'true');
      const abandon = insertPieces(content, pieces, opening?.length ?? 0, restoreScroll, () => {
        inserting.current = false;
        scroller.scrollTop = keepTop;
        decorate(true);
      });
      return () => {
        inserting.current = false;
        abandon();
      };
    }

    if (html.length <= insertion.chunkChars) {
      content.innerHTML = html;
      scroller.scrollTop = keepTop;
      decorate();
      return;
    }
    // A long document: parse it off-screen, show the first screen at once and append the rest
    // frame by frame, so no single layout covers the whole document. The decoration pass runs
    // once every block is in.
    inserting.current = true;
    content.setAttribute('aria-busy', 'true');
    const abandon = insertProgressively(content, html, restoreScroll, () => {
      inserting.current = false;
      scroller.scrollTop = keepTop;
      decorate();
    });
    return () => {
      inserting.current = false;
      abandon();
    };
  }, [html, opening, pieces, dir]);

  // A hook whose identity changed runs again on the current content, without a new insertion.
  useLayoutEffect(() => {
    const content = contentRef.current;
    if (!content || inserting.current || ran.current.search === searchHook) return;
    ran.current.search = searchHook;
    searchHook?.(content);
  }, [searchHook]);
  useLayoutEffect(() => {
    const content = contentRef.current;
    if (!content || inserting.current || ran.current.focus === focusHook) return;
    ran.current.focus = focusHook;
    focusHook?.(content);
  }, [focusHook]);
  useLayoutEffect(() => {
    const content = contentRef.current;
    if (!content || inserting.current || ran.current.review === reviewHook) return;
    ran.current.review = reviewHook;
    reviewHook?.(content);
  }, [reviewHook]);

  // Another document with the same HTML is not inserted again, but still starts at its top.
  useLayoutEffect(() => {
    setLinkStatus(null);
    if (shownPath.current === path) return;
    shownPath.current = path;
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
    arriveRef.current();
  }, [path]);

  // An arrival for the document already shown (going back within it) applies at once.
  useEffect(() => navigator?.onArrival(() => arriveRef.current()), [navigator]);

  useEffect(() => {
    const scroller = scrollRef.current;
    latest.current.onScrollContainer?.(scroller);
    return () => {
      latest.current.onScrollContainer?.(null);
      latest.current.onContent?.(null);
    };
  }, []);

  useEffect(() => {
    const content = contentRef.current;
    const scroller = scrollRef.current;
    if (!content || !scroller) return;
    return installLinkHandling({
      content,
      scroller,
      path: () => latest.current.path,
      navigator: () => navigatorRef.current,
      onHover: setLinkStatus,
    });
  }, []);

  // Back and forward need the reading position of the shown document.
  useEffect(() => {
    const scroller = scrollRef.current;
    if (!navigator || !scroller) return;
    return navigator.showPosition(() => {
      const shown = latest.current.path;
      return shown === null ? null : { path: shown, top: scroller.scrollTop };
    });
  }, [navigator]);

  const sheetStyle = {
    fontSize: `${typography.fontSize}px`,
    lineHeight: String(typography.lineHeight),
    '--block-spacing': `${typography.blockSpacing}em`,
  } as CSSProperties;

  // The link status line comes first: the pane gives its last child the remaining height.
  return (
    <>
      {linkStatus !== null && (
        <div className="link-status no-print" aria-hidden="true">
          {linkStatus}
        </div>
      )}
      <div className="rendered-scroll" ref={scrollRef} tabIndex={-1}>
        {props.overlay}
        <div className="rendered-column">
          {props.children}
          <article className="markdown-body" style={sheetStyle}>
            <div className="markdown-content" ref={contentRef} />
          </article>
        </div>
      </div>
    </>
  );
}
