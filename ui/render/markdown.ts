// Markdown text → sanitized HTML for the rendered view and the review diff.
//
// One renderer is configured when the page loads and serves every call; each call gets its own
// environment, so nothing (footnote numbers, definitions) survives from one call to the next.
import markdownit, { type MarkdownIt } from 'markdown-it';
import { footnotes } from './footnotes';
import { callouts } from './callouts';
import { taskItems } from './tasks';
import { sanitizeHtml } from './sanitize';

/** The renderer settings shared by the page and by the benchmarks that compare against them. */
export const RENDERER_OPTIONS = {
  html: true,
  xhtmlOut: false,
  breaks: false,
  langPrefix: 'language-',
  linkify: true,
  typographer: true,
  quotes: '\u201c\u201d\u2018\u2019',
  maxNesting: 100,
  // Code is only escaped here; colouring is a decoration of the rendered view.
  highlight: null,
} as const;

/**
 * Applies the plain-text link settings: host names with a known top-level domain are linked
 * without a scheme (IP addresses are not), and text that cannot hold a link skips the
 * linkifier's expensive searches.
 */
export function configureLinkify(md: MarkdownIt): void {
  md.linkify.set({ fuzzyLink: true, fuzzyEmail: true, fuzzyIP: false });
  // Every link the linkifier can find starts with one of its schemes ("http:", "https:", "ftp:",
  // "mailto:", "//"), or is an e-mail address ("@"), or a host name with a dot followed by its
  // top-level domain. Prose mostly has none of these, and the linkifier's own test runs several
  // large Unicode patterns over the whole text.
  const full = md.linkify.test.bind(md.linkify);
  md.linkify.test = (text: string) => CAN_HOLD_LINK.test(text) && full(text);
}

const CAN_HOLD_LINK = /(?:https?|ftp|mailto):|\/\/|@|\.[^\s.]/i;

function createRenderer(): MarkdownIt {
  const md = markdownit('default', RENDERER_OPTIONS);
  configureLinkify(md);
  md.use(footnotes).use(callouts).use(taskItems);
  return md;
}

const renderer = createRenderer();

/** Renders without sanitizing; for tests and benchmarks that look at the stages separately. */
export function renderUnsanitized(text: string): string {
  return renderer.render(text, {});
}

export function renderMarkdown(text: string): string {
  if (text === '') return '';
  return sanitizeHtml(renderer.render(text, {}));
}
