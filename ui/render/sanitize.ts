// The allow-list sanitizer every rendered document passes through before it reaches the page.
// Raw HTML written in a document is filtered by the same rules as the renderer's own output.
import DOMPurify, { type Config, type DOMPurify as Purifier } from 'dompurify';

const CONFIG: Config = {
  // The renderer's own markup beyond the standard list: task check boxes and callout icons.
  ADD_TAGS: ['input', 'svg', 'path'],
  ADD_ATTR: ['disabled', 'checked', 'type', 'viewBox', 'fill', 'd', 'width', 'height'],
  // A form could submit and take the window away from the application (unsaved drafts live in
  // the page), so forms are dropped while their contents stay.
  FORBID_TAGS: ['form'],
  FORBID_ATTR: ['target', 'form', 'formaction', 'action'],
};

let purifier: Purifier | null = null;

function instance(): Purifier {
  // The sanitizer needs a DOM: the page's window, or jsdom's in tests and benchmarks.
  if (!purifier) purifier = DOMPurify(window);
  return purifier;
}

export function sanitizeHtml(html: string): string {
  return instance().sanitize(html, CONFIG) as string;
}

/** Sanitizes into nodes of the page's document, sparing the string round trip of `sanitizeHtml`. */
export function sanitizeToFragment(html: string): DocumentFragment {
  return instance().sanitize(html, { ...CONFIG, RETURN_DOM_FRAGMENT: true }) ?? document.createDocumentFragment();
}
