// The allow-list sanitizer every rendered document passes through before it reaches the page.
// Raw HTML written in a document is filtered by the same rules as the renderer's own output.
//
// Nothing in a document may reach the window around it. Its style elements are rewritten so that
// their rules apply inside the rendered content only (see `scopeStyle`); the style sheet contains
// whatever a document positions with inline styles (see document.css); and attributes that
// would lift an element into the top layer above the window (popovers, commands that open a
// modal dialog) are dropped.
import DOMPurify, { type Config, type DOMPurify as Purifier } from 'dompurify';

const CONFIG: Config = {
  // The renderer's own markup beyond the standard list: task check boxes and callout icons.
  ADD_TAGS: ['input', 'svg', 'path'],
  ADD_ATTR: ['disabled', 'checked', 'type', 'viewBox', 'fill', 'd', 'width', 'height'],
  // A form could submit and take the window away from the application (unsaved drafts live in
  // the page), so forms are dropped while their contents stay.
  FORBID_TAGS: ['form'],
  FORBID_ATTR: ['target', 'form', 'formaction', 'action', 'popover', 'popovertarget', 'popovertargetaction', 'command', 'commandfor'],
};

/** The element every document's style rules are confined to. */
export const STYLE_SCOPE = '.markdown-content';

/**
 * The CSS of a document's style element with every rule confined to the rendered content, or
 * null when it cannot be confined here (the element is then dropped). The browser parses the
 * text, so nothing written in it can close the confining block early; each rule is moved into
 * one scope block, where rules that could act outside the content (font faces, imports,
 * animations' names) are not allowed and so are dropped. "<" is escaped so the text can never
 * end its style element.
 */
export function scopeStyle(css: string): string | null {
  if (typeof CSSStyleSheet === 'undefined') return null;
  try {
    const source = new CSSStyleSheet();
    source.replaceSync(css);
    const target = new CSSStyleSheet();
    target.replaceSync(`@scope (${STYLE_SCOPE}) {}`);
    const scope = target.cssRules[0] as CSSGroupingRule | undefined;
    if (!scope || typeof scope.insertRule !== 'function' || !/^@scope\b/.test(scope.cssText)) return null;
    for (const rule of Array.from(source.cssRules)) {
      try {
        scope.insertRule(rule.cssText, scope.cssRules.length);
      } catch {
        // A rule that cannot stand inside a scope is dropped.
      }
    }
    return scope.cssText.replace(/</g, '\\3c ');
  } catch {
    return null;
  }
}

/** More attributes than any element a person writes: past it, an element keeps none. */
export const MAX_ATTRIBUTES = 256;

/**
 * An element with thousands of attributes (an unclosed tag takes in everything after it as
 * attribute names) is replaced by a bare element of the same name with the same children: the
 * sanitizer would look up and remove its attributes one by one, in time that grows with the
 * square of their number.
 */
function dropAttributeFlood(node: Node): void {
  if (node.nodeType !== 1) return;
  const el = node as Element;
  if (el.attributes.length <= MAX_ATTRIBUTES || !el.parentNode) return;
  const bare = el.ownerDocument.createElementNS(el.namespaceURI, el.localName);
  while (el.firstChild) bare.appendChild(el.firstChild);
  el.replaceWith(bare);
}

function confineStyleElement(node: Node): void {
  if (node.nodeType !== 1 || (node as Element).localName !== 'style') return;
  const scoped = scopeStyle(node.textContent ?? '');
  if (scoped === null) (node as Element).remove();
  else node.textContent = scoped;
}

let purifier: Purifier | null = null;

function instance(): Purifier {
  // The sanitizer needs a DOM: the page's window, or jsdom's in tests and benchmarks.
  if (!purifier) {
    purifier = DOMPurify(window);
    purifier.addHook('uponSanitizeElement', dropAttributeFlood);
    purifier.addHook('afterSanitizeElements', confineStyleElement);
  }
  return purifier;
}

export function sanitizeHtml(html: string): string {
  return instance().sanitize(html, CONFIG) as string;
}

/**
 * Sanitizes into nodes of the page's document, sparing the string round trip of `sanitizeHtml`.
 * HTML that the sanitizer is known to keep as it is (`keptAsIs`: the renderer's own markup, see
 * `sanitizerKeepsAll`) is only parsed, in an inert template: a fifth of the sanitizer's time.
 */
export function sanitizeToFragment(html: string, keptAsIs = false): DocumentFragment {
  const start = performance.now();
  let fragment: DocumentFragment;
  if (keptAsIs) {
    const template = document.createElement('template');
    template.innerHTML = html;
    fragment = template.content;
  } else fragment = instance().sanitize(html, { ...CONFIG, RETURN_DOM_FRAGMENT: true }) ?? document.createDocumentFragment();
  // The pieces of long documents go through here: their sanitizing time shows in the page's
  // performance timeline (cleared with each new long document, see renderClient.ts).
  performance.measure?.(SANITIZE_MEASURE, { start, end: performance.now() });
  return fragment;
}

/** The name of the timeline entries of `sanitizeToFragment`. */
export const SANITIZE_MEASURE = 'quillora:sanitize';
