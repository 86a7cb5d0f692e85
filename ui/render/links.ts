// Links inside the rendered document: where an address leads, how a click on it is handled,
// and the status line that shows the target of the link under the pointer.
//
// Headings carry no `id` in the rendered HTML; a fragment that names no element is matched
// against heading slugs computed when the link is followed, by the rule readers know from code
// hosting sites. Following a link to another document is the workspace's business: the view
// hands it to the `LinkNavigator` of its context, which also tells it where a newly shown
// document should scroll to.
import { createContext } from 'react';

// ---- Slugs ----------------------------------------------------------------------------------

/** Everything but letters, marks, numbers, connector punctuation ("_"), "-" and spaces goes. */
const NOT_IN_SLUG = /[^\p{L}\p{M}\p{N}\p{Pc}\- ]/gu;

/** A heading's slug: lower case, punctuation and symbols (emoji too) removed, each space a "-". */
export function slugify(text: string): string {
  return text.trim().toLowerCase().replace(NOT_IN_SLUG, '').replace(/ /g, '-');
}

/** Slugs in document order: a slug already given gets "-1", "-2", … appended. */
export class Slugger {
  private readonly seen = new Map<string, number>();

  slug(text: string): string {
    const base = slugify(text);
    let slug = base;
    // "a", "a", "a-1": the third is "a-1-1", since "a-1" went to the second.
    while (this.seen.has(slug)) {
      const n = this.seen.get(base)! + 1;
      this.seen.set(base, n);
      slug = `${base}-${n}`;
    }
    this.seen.set(slug, 0);
    return slug;
  }
}

const CJK = '\u2e80-\u9fff\uf900-\ufaff\ufe30-\ufe4f';
/** The spaces the reading view puts between Chinese and Latin text ("中文English" → "中文 English"). */
const DISPLAY_SPACE = new RegExp(`(?<=[${CJK}]) (?=[A-Za-z0-9$%#@&])|(?<=[A-Za-z0-9%!?]) (?=[${CJK}])`, 'g');

/**
 * The element a fragment names: an element with that id (or an `a` with that name), else the
 * heading whose slug is the fragment. Review ghosts count only when nothing else matches.
 */
export function findFragmentTarget(content: ParentNode, fragment: string): Element | null {
  if (fragment === '') return null;
  const s = fragment.replace(/["\\]/g, '\\$&').replace(/\n/g, '\\a ');
  const named = Array.from(content.querySelectorAll(`[id="${s}"], a[name="${s}"]`));
  const byName = named.find((el) => !el.closest('.diff-ghost')) ?? named[0];
  if (byName) return byName;
  // The shown heading text has spaces between Chinese and Latin letters that the source may
  // lack; a fragment written against either form finds the heading.
  const asShown = new Slugger();
  const asWritten = new Slugger();
  const wanted = [fragment, fragment.toLowerCase()];
  for (const heading of content.querySelectorAll('h1, h2, h3, h4, h5, h6')) {
    if (heading.closest('.diff-ghost')) continue;
    const text = heading.textContent ?? '';
    const shown = asShown.slug(text);
    const written = asWritten.slug(text.replace(DISPLAY_SPACE, ''));
    if (wanted.includes(shown) || wanted.includes(written)) return heading;
  }
  return null;
}

/** Scrolls the container so the element's top meets the container's top. */
export function scrollToElement(scroller: HTMLElement, target: Element): void {
  const delta = target.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  scroller.scrollTop = scroller.scrollTop + delta;
}

/**
 * Scrolls only the container, smoothly: to the element's top (`start`), or by the least
 * movement that shows it (`nearest`, nothing when it is in view). The element's own
 * `scrollIntoView` would also scroll every ancestor that can move, the window's layout
 * included, whenever the container alone cannot bring the element where it was asked.
 */
export function scrollWithin(scroller: HTMLElement, target: Element, align: 'start' | 'nearest'): void {
  const view = scroller.getBoundingClientRect();
  const box = target.getBoundingClientRect();
  let delta = box.top - view.top;
  if (align === 'nearest') {
    if (box.top >= view.top && box.bottom <= view.bottom) return;
    if (box.top >= view.top) delta = Math.min(box.bottom - view.bottom, delta);
  }
  if (typeof scroller.scrollTo === 'function') scroller.scrollTo({ top: scroller.scrollTop + delta, behavior: 'smooth' });
  else scroller.scrollTop += delta;
}

// ---- Where a link leads -----------------------------------------------------------------------

export type LinkTarget =
  /** A place in the shown document. */
  | { kind: 'fragment'; fragment: string }
  /** A web, mail or phone address, for the system's default handler. */
  | { kind: 'external'; url: string }
  /** A local path (absolute, normalised) and the fragment to scroll to there, if any. */
  | { kind: 'file'; path: string; fragment: string | null }
  /** Nothing to follow (another scheme, a host, a relative link without a document folder). */
  | { kind: 'refused'; reason: string };

const EXTERNAL_SCHEMES = new Set(['http', 'https', 'mailto', 'tel']);
const SCHEME = /^([a-z][a-z0-9+.-]*):/i;

function percentDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** Joins `base` (absolute) and `ref` segment by segment; ".." above the root stays at the root. */
function joinPath(base: string, ref: string): string {
  const out = ref.startsWith('/') ? [] : base.split('/').filter(Boolean);
  for (const seg of ref.split('/')) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..') out.pop();
    else out.push(seg);
  }
  return '/' + out.join('/');
}

/**
 * Where `href`, written in the document at `docPath`, leads. Relative addresses resolve against
 * the document's folder, after percent-decoding; the query is ignored; `file:` URLs are taken
 * only for this machine. Whether the place may be read is the access policy's decision, made
 * when the link is followed.
 */
export function resolveLink(href: string, docPath: string | null): LinkTarget {
  const address = href.trim();
  if (address.startsWith('#')) return { kind: 'fragment', fragment: percentDecode(address.slice(1)) };
  const scheme = SCHEME.exec(address)?.[1]?.toLowerCase();
  if (scheme !== undefined && EXTERNAL_SCHEMES.has(scheme)) return { kind: 'external', url: address };
  if (scheme === 'file') {
    let url: URL;
    try {
      url = new URL(address);
    } catch {
      return { kind: 'refused', reason: 'Not a valid address' };
    }
    if (url.hostname !== '' && url.hostname !== 'localhost') return { kind: 'refused', reason: 'A file on another machine' };
    const fragment = url.hash.length > 1 ? percentDecode(url.hash.slice(1)) : null;
    return { kind: 'file', path: joinPath('/', percentDecode(url.pathname)), fragment };
  }
  if (scheme !== undefined) return { kind: 'refused', reason: `Links of the kind "${scheme}:" are not followed` };
  if (address.startsWith('//')) return { kind: 'refused', reason: 'A file on another machine' };

  const hash = address.indexOf('#');
  const beforeHash = hash < 0 ? address : address.slice(0, hash);
  const fragment = hash < 0 || hash === address.length - 1 ? null : percentDecode(address.slice(hash + 1));
  const query = beforeHash.indexOf('?');
  const ref = percentDecode(query < 0 ? beforeHash : beforeHash.slice(0, query));
  if (ref === '') return docPath === null ? { kind: 'refused', reason: 'The document has no folder' } : { kind: 'file', path: docPath, fragment };
  if (ref.startsWith('/')) return { kind: 'file', path: joinPath('/', ref), fragment };
  const slash = docPath?.lastIndexOf('/') ?? -1;
  if (docPath === null || !docPath.startsWith('/') || slash < 0) return { kind: 'refused', reason: 'The document has no folder' };
  return { kind: 'file', path: joinPath(docPath.slice(0, slash), ref), fragment };
}

/** The text of the status line for a link: where it leads, as a reader would write it. */
export function describeTarget(target: LinkTarget, href: string): string {
  switch (target.kind) {
    case 'fragment':
      return `#${target.fragment}`;
    case 'external':
      return target.url;
    case 'file':
      return target.fragment === null ? target.path : `${target.path}#${target.fragment}`;
    case 'refused':
      return href.trim();
  }
}

// ---- Following links --------------------------------------------------------------------------

/** A reading position: a document and how far it was scrolled. */
export interface Position {
  path: string;
  top: number;
}

/** Where a document should scroll to once it is shown: a fragment, or a scroll offset. */
export type Arrival = { fragment: string } | { top: number };

/** What the rendered view needs from the workspace to follow links and come back. */
export interface LinkNavigator {
  /** A link to a document was followed from `from`; `background` keeps the active tab. */
  follow(path: string, fragment: string | null, options: { background: boolean; from: Position }): void;
  /** A jump inside the shown document, from `from`, to remember for going back. */
  jumped(from: Position): void;
  /** Takes (once) where the document at `path` should scroll to when it is shown. */
  takeArrival(path: string): Arrival | null;
  /** Called when an arrival is requested; the view applies it at once if it shows that document. */
  onArrival(listener: () => void): () => void;
  /** The shown view offers its reading position, for back and forward; returns the withdrawal. */
  showPosition(source: () => Position | null): () => void;
}

export const LinkNavigatorContext = createContext<LinkNavigator | null>(null);

const XLINK = 'http://www.w3.org/1999/xlink';

function linkHref(link: Element): string | null {
  return link.getAttribute('href') ?? link.getAttributeNS(XLINK, 'href');
}

function linkAt(content: HTMLElement, target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null;
  const link = target.closest('a, area');
  return link && content.contains(link) ? link : null;
}

/** Scrolls to an arrival; false when its fragment names nothing in the content. */
export function applyArrival(content: HTMLElement, scroller: HTMLElement, arrival: Arrival): boolean {
  if ('top' in arrival) {
    scroller.scrollTop = arrival.top;
    return true;
  }
  const target = findFragmentTarget(content, arrival.fragment);
  if (target) scrollToElement(scroller, target);
  return target !== null;
}

export interface LinkHandling {
  content: HTMLElement;
  scroller: HTMLElement;
  /** The shown document's path, read at the time of the click. */
  path: () => string | null;
  navigator: () => LinkNavigator | null;
  /** The status line's text while the pointer is over a link, null when it leaves. */
  onHover: (text: string | null) => void;
}

/**
 * Handles clicks on links in the content element. Nothing in the document may navigate the
 * window away (drafts live in the page): fragments scroll inside the view, links to documents
 * go to the navigator (Ctrl+click and middle click open in the background), and web, mail and
 * phone links are left to the window's link interceptor, which opens them with the system's
 * handler. Everything else is cancelled. Returns the function that removes the handling.
 */
export function installLinkHandling({ content, scroller, path, navigator, onHover }: LinkHandling): () => void {
  const follow = (e: MouseEvent, link: Element, background: boolean): void => {
    const href = linkHref(link);
    if (href === null) return;
    const from = (): Position | null => {
      const p = path();
      return p === null ? null : { path: p, top: scroller.scrollTop };
    };
    const target = resolveLink(href, path());
    switch (target.kind) {
      case 'fragment': {
        e.preventDefault();
        const el = findFragmentTarget(content, target.fragment);
        const at = from();
        if (!el) return;
        if (at) navigator()?.jumped(at);
        scrollToElement(scroller, el);
        return;
      }
      case 'external':
        // Only a plain click goes on to the interceptor, as it always has.
        if (e.button === 0 && !e.metaKey && !e.altKey) return;
        e.preventDefault();
        return;
      case 'file': {
        e.preventDefault();
        const nav = navigator();
        const at = from();
        if (nav && at) nav.follow(target.path, target.fragment, { background, from: at });
        return;
      }
      case 'refused':
        e.preventDefault();
        return;
    }
  };
  const onClick = (e: MouseEvent) => {
    if (e.defaultPrevented) return;
    const link = linkAt(content, e.target);
    if (!link) return;
    if (e.button !== 0 || e.altKey || e.shiftKey) {
      // Shift+click on a web link still goes to the interceptor; nothing else follows.
      const href = linkHref(link);
      const external = href !== null && resolveLink(href, path()).kind === 'external';
      if (!external || e.altKey) e.preventDefault();
      return;
    }
    follow(e, link, e.ctrlKey);
  };
  const onAuxClick = (e: MouseEvent) => {
    if (e.defaultPrevented || e.button !== 1) return;
    const link = linkAt(content, e.target);
    const href = link ? linkHref(link) : null;
    if (!link || href === null) return;
    e.preventDefault();
    const target = resolveLink(href, path());
    if (target.kind === 'file') follow(e, link, true);
  };
  let hovered: Element | null = null;
  const onOver = (e: MouseEvent) => {
    const link = linkAt(content, e.target);
    if (link === hovered) return;
    hovered = link;
    const href = link ? linkHref(link) : null;
    onHover(link && href !== null && href.trim() !== '' ? describeTarget(resolveLink(href, path()), href) : null);
  };
  const onLeave = () => {
    hovered = null;
    onHover(null);
  };
  content.addEventListener('click', onClick);
  content.addEventListener('auxclick', onAuxClick);
  content.addEventListener('mouseover', onOver);
  content.addEventListener('mouseleave', onLeave);
  return () => {
    content.removeEventListener('click', onClick);
    content.removeEventListener('auxclick', onAuxClick);
    content.removeEventListener('mouseover', onOver);
    content.removeEventListener('mouseleave', onLeave);
  };
}
