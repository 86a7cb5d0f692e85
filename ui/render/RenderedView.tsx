// The read-mode display of the active document: renders the text, inserts the HTML and decorates
// it in place. Other features lay their marks over the inserted document through hooks that run
// in a fixed order after every insertion.
//
// Structure: scroll container → column (at most 860 px) → document element (`markdown-body`,
// carrying the reading typography) → content element (the rendered HTML) → top-level blocks.
// A long document's blocks stand in parts of a few hundred between the content element and
// them (see blocks.ts); code that reads the blocks goes through `contentBlocks`.
// The content element carries `aria-busy="true"` while a long document is still going in.
import { useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { openingOf, renderMarkdown } from './markdown';
import { boundedDocument } from './bounds';
import { COLOUR_MEASURE, highlightCode, resolveLocalImages, spaceCjkLatin } from './decorations';
import { DECORATE_MEASURE, OPENING_INSERT_MEASURE, OPENING_MEASURE, PieceFeed, renderInPieces } from './renderClient';
import { MOUNT_MEASURE, RENDER_MEASURE } from './renderClient';
import { applyArrival, installLinkHandling, LinkNavigatorContext } from './links';
import { insertAtOnce, insertion, insertPieces, insertProgressively } from './insertion';
import { DecorationPass, type DecorationHook, type DecorationHooks } from './decorationHooks';
import { DEFAULT_TYPOGRAPHY, sheetStyle, type Typography } from './typography';
import { releaseContent, renewedInstead } from './release';
import { dropStaleJobs } from './highlighter';

export { insertion } from './insertion';
export { DEFAULT_TYPOGRAPHY, type Typography } from './typography';

type ContentHook = DecorationHook;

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
  /** Last step: reads the headings of the document (outline). */
  headingsHook?: ContentHook;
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

/** Whether any of `el` is within the visible part of `scroller`. */
function inSight(el: Element, scroller: Element): boolean {
  const box = el.getBoundingClientRect();
  const view = scroller.getBoundingClientRect();
  return box.bottom > view.top && box.top < view.bottom;
}

/** Lets a view's content go in slices, and drops the colouring still waiting for it. */
function letGo(content: Element, prompt: boolean): void {
  void releaseContent(content, prompt);
  dropStaleJobs();
}

export function RenderedView(props: RenderedViewProps) {
  const { path, typography = DEFAULT_TYPOGRAPHY } = props;
  // A document too large to hold is replaced by a notice before anything else looks at it.
  const text = boundedDocument(props.text);
  const scrollRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  // Latest props for the steps that read them at insertion time.
  const latest = useRef(props);
  latest.current = props;
  // True while a long document is still being inserted; its pass will run the latest hooks.
  const inserting = useRef(false);
  // Set when the pieces of a long document were spaced as they went in: spacing them again
  // would change nothing but would walk every text node of the document once more.
  const spacedAlready = useRef(false);
  // Set while the page is being replaced rather than this view's very large document let go:
  // the view then leaves its content as it is. Should the replacement fail, the view goes on:
  // `resumed` counts those times, and the insertion runs again.
  const leaving = useRef(false);
  const [resumed, setResumed] = useState(0);
  const unmounted = useRef(false);
  // Counts insertions, so that a colouring that arrives late knows whether its content is still shown.
  const generation = useRef(0);
  const pass = useRef<DecorationPass | null>(null);
  pass.current ??= new DecorationPass();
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

  // The time from the view's first render to its commit shows in the page's timeline
  // (benchmarks read it): the first document opened mounts the view.
  const born = useRef(0);
  if (born.current === 0) born.current = performance.now();
  useLayoutEffect(() => {
    performance.clearMeasures?.(MOUNT_MEASURE);
    performance.measure?.(MOUNT_MEASURE, { start: born.current, end: performance.now() });
  }, []);

  // Rendered again only when the text changes. A long text is rendered off the UI thread; its
  // opening is rendered here to stand in meanwhile.
  const long = text.length > insertion.offThreadChars;
  const html = useMemo(() => {
    if (long) return null;
    const start = performance.now();
    const html = renderMarkdown(text);
    // Its time shows in the page's timeline too, which keeps that of the latest render only.
    performance.clearMeasures?.(RENDER_MEASURE);
    performance.measure?.(RENDER_MEASURE, { start, end: performance.now() });
    return html;
  }, [text, long]);
  const opening = useMemo(() => {
    if (!long) return null;
    const start = performance.now();
    const html = renderMarkdown(openingOf(text, insertion.openingChars));
    // Rendered on the UI thread: its time shows in the page's timeline (benchmarks read it),
    // which keeps that of the latest stand-in only.
    performance.clearMeasures?.(OPENING_MEASURE);
    performance.measure?.(OPENING_MEASURE, { start, end: performance.now() });
    return html;
  }, [text, long]);
  const [rendered, setRendered] = useState<{ text: string; pieces: PieceFeed } | null>(null);
  useEffect(() => {
    if (!long) return;
    // The pieces go in as they arrive; the stand-in stays until the first one is there.
    const feed = new PieceFeed();
    // Small pieces: a piece is sanitized in one step, and a step as long as a whole slice would
    // hold the window for a frame of its own on a busy machine. Past a few megabytes, what each
    // piece costs besides its content outweighs that: a generated 4 MB document was in after
    // 45–52 s in pieces of a quarter of a slice, and after 28 s in whole slices.
    const pieceChars = text.length > insertion.smallPiecesUpTo ? insertion.chunkChars : insertion.smallPieceChars;
    const job = renderInPieces(text, pieceChars, (piece, kept) => {
      feed.push(piece, kept);
      if (feed.pieces.length === 1) setRendered({ text, pieces: feed });
    });
    void job.result.then(() => feed.end());
    return job.cancel;
  }, [text, long]);
  const pieces = long && rendered?.text === text ? rendered.pieces : null;
  const dir = folderOf(path);

  // The steps of the decoration pass. The view's own steps keep their identity while the
  // folder stays the same (a new folder inserts the document again anyway).
  const own = useMemo(() => {
    const cjk: DecorationHook = (content) => {
      if (!spacedAlready.current) spaceCjkLatin(content);
    };
    const highlight: DecorationHook = (content) => {
      const mine = generation.current;
      void highlightCode(content, (coloured) => {
        // Colouring replaced the text of code blocks, and the search marks in it: search again
        // so that the marks and the count stay true.
        if (coloured > 0 && mine === generation.current && contentRef.current === content && !inserting.current) {
          pass.current?.rerun('search', content, hooksRef.current());
        }
      });
    };
    const images: DecorationHook = (content) => resolveLocalImages(content, dir);
    return { cjk, highlight, images };
  }, [dir]);
  const hooksRef = useRef(() => ({}) as DecorationHooks);
  hooksRef.current = (): DecorationHooks => {
    const { searchHook: search, focusHook: focus, reviewHook: review, headingsHook: headings } = latest.current;
    return { ...own, search, focus, review, headings };
  };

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
    // A very large document leaving for another one may take the page with it (see
    // `renewal`): the page that replaces this one shows the other document.
    if (leaving.current) return;
    const resume = () => {
      leaving.current = false;
      if (unmounted.current) letGo(content, true);
      else setResumed((n) => n + 1);
    };
    if (!samePath && content.firstChild && renewedInstead(content, resume)) {
      leaving.current = true;
      return;
    }
    shownPath.current = path;
    const keepTop = samePath ? scroller.scrollTop : 0;

    const decorate = (spaced = false) => {
      const start = performance.now();
      content.removeAttribute('aria-busy');
      generation.current++;
      spacedAlready.current = spaced;
      pass.current!.runAll(content, hooksRef.current());
      latest.current.onContent?.(content);
      arriveRef.current();
      performance.measure?.(DECORATE_MEASURE, { start, end: performance.now() });
    };

    const restoreScroll = () => {
      // Reading the position lays the document out at once: a document shown from its top
      // (keepTop 0) leaves that layout to the frame.
      if (keepTop > 0 && scroller.scrollTop < keepTop && scroller.scrollHeight >= keepTop + scroller.clientHeight) scroller.scrollTop = keepTop;
    };

    if (html === null) {
      if (pieces === null) {
        // Another document's text stays until the new text is rendered; a document newly shown
        // gets the stand-in, without the footnote list its end would carry.
        if (samePath && content.firstChild) return;
        inserting.current = true;
        content.setAttribute('aria-busy', 'true');
        // Through the same path as a short document, so a long list in it gets written markers.
        const start = performance.now();
        insertAtOnce(content, opening ?? '');
        content.querySelectorAll(':scope > hr.footnotes-sep, :scope > section.footnotes').forEach((el) => el.remove());
        performance.clearMeasures?.(OPENING_INSERT_MEASURE);
        performance.measure?.(OPENING_INSERT_MEASURE, { start, end: performance.now() });
        scroller.scrollTop = keepTop;
        return () => {
          inserting.current = false;
        };
      }
      inserting.current = true;
      content.setAttribute('aria-busy', 'true');
      // Code is coloured as its piece goes in, not only once the whole document is in. Where
      // colouring lands after the pass, the search runs again as it does for the pass's own.
      const expected = generation.current + 1;
      // The window is painted whole for any change, so colours that arrive between two slices
      // would cost a paint of their own: those of blocks out of sight wait for the next slice
      // of blocks and go in with it. Those in sight go in at once.
      const waitingColours: (() => void)[] = [];
      const colourWhen = (code: Element, apply: () => void) => {
        if (!inserting.current || inSight(code, scroller)) apply();
        else waitingColours.push(apply);
      };
      const colourWaiting = () => {
        if (waitingColours.length === 0) return;
        const start = performance.now();
        for (const apply of waitingColours.splice(0)) apply();
        performance.measure?.(COLOUR_MEASURE, { start, end: performance.now() });
      };
      const colourPiece = (fragment: DocumentFragment) => {
        colourWaiting();
        void highlightCode(
          content,
          (coloured) => {
            if (coloured > 0 && expected === generation.current && contentRef.current === content && !inserting.current) {
              pass.current?.rerun('search', content, hooksRef.current());
            }
          },
          fragment,
          colourWhen,
        );
      };
      const abandon = insertPieces(
        content,
        pieces,
        opening?.length ?? 0,
        restoreScroll,
        () => {
          colourWaiting();
          inserting.current = false;
          scroller.scrollTop = keepTop;
          decorate(true);
        },
        colourPiece,
      );
      return () => {
        inserting.current = false;
        waitingColours.length = 0;
        abandon();
      };
    }

    if (html.length <= insertion.chunkChars) {
      insertAtOnce(content, html);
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
  }, [html, opening, pieces, dir, resumed]);

  // A hook whose identity changed runs again on the current content, without a new insertion.
  const { searchHook, focusHook, reviewHook, headingsHook } = props;
  useLayoutEffect(() => {
    const content = contentRef.current;
    if (!content || inserting.current || leaving.current) return;
    pass.current!.runChanged(content, hooksRef.current());
  }, [searchHook, focusHook, reviewHook, headingsHook]);

  useEffect(() => () => pass.current!.dispose(), []);

  // A view going away lets its document go in parts, before its elements leave the page (or,
  // for a very large document, has the page replaced: see `renewal`). After
  // a document of megabytes the page's collector is prompted, or its gigabytes would stay
  // taken. Prompting keeps a core busy for up to half a minute, and the view also goes away on
  // entering edit mode, so shorter documents, whose memory comes back as the page goes on, are
  // not prompted for.
  useLayoutEffect(() => {
    const content = contentRef.current;
    return () => {
      unmounted.current = true;
      if (!content || leaving.current) return;
      const prompt = latest.current.text.length > insertion.smallPiecesUpTo;
      if (!renewedInstead(content, () => letGo(content, prompt))) letGo(content, prompt);
    };
  }, []);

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
          <article className="markdown-body" style={sheetStyle(typography)}>
            <div className="markdown-content" ref={contentRef} />
          </article>
        </div>
      </div>
    </>
  );
}
