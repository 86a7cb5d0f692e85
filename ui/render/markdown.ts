// Markdown text → sanitized HTML for the rendered view and the review diff.
//
// One renderer is configured when the page loads and serves every call; each call gets its own
// environment, so nothing (footnote numbers, definitions) survives from one call to the next.
import markdownit, { type MarkdownIt, type StateCore, type Token } from 'markdown-it';
import { configureLinkify } from './linkify';
import { footnotes } from './footnotes';
import { callouts } from './callouts';
import { taskItems } from './tasks';
import { sanitizeHtml } from './sanitize';
import { boundedDocument, bounds, limits } from './bounds';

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

function createRenderer(): MarkdownIt {
  const md = markdownit('default', RENDERER_OPTIONS);
  configureLinkify(md);
  md.use(footnotes).use(callouts).use(taskItems).use(bounds);
  // A comment written on its own is left out: the sanitizer would remove it anyway, and without
  // it the block around it may go in without sanitizing.
  const block = md.renderer.rules.html_block!;
  const inline = md.renderer.rules.html_inline!;
  md.renderer.rules.html_block = (tokens, idx, options, env, self) => {
    const content = tokens[idx]!.content;
    return loneComment(content) ? content.replace(COMMENT, '') : block(tokens, idx, options, env, self);
  };
  md.renderer.rules.html_inline = (tokens, idx, options, env, self) => (loneComment(tokens[idx]!.content) ? '' : inline(tokens, idx, options, env, self));
  return md;
}

/**
 * One comment, as the HTML parser reads one: opened by "<!--", not closed at once ("<!-->",
 * "<!--->"), and closed by the first "-->", with no "--!>" (which also closes it) before it.
 */
const COMMENT = /<!--(?!-?>)(?:(?!--!?>)[\s\S])*-->/;
const LONE_COMMENT = new RegExp(`^[ \\t]*${COMMENT.source}\\s*$`);
/** Raw HTML that is a comment alone, with white space around it. */
const loneComment = (html: string) => LONE_COMMENT.test(html);

const renderer = createRenderer();

/** Renders without sanitizing; for tests and benchmarks that look at the stages separately. */
export function renderUnsanitized(text: string): string {
  return renderer.render(boundedDocument(text), {});
}

export function renderMarkdown(text: string): string {
  if (text === '') return '';
  const env = {};
  const tokens = renderer.parse(boundedDocument(text), env);
  const html = renderer.renderer.render(tokens, renderer.options, env);
  return sanitizerKeepsAll(tokens) ? html : sanitizeHtml(html);
}

/** Attributes the sanitizer keeps whatever they hold, as long as it cannot end their tag. */
const ANY_VALUE = new Set(['alt', 'class', 'style', 'title']);
/** What the sanitizer takes out of a value before it reads it as a URL. */
const URL_SPACE = /[\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/g;
const SCHEME = /^([a-z][a-z0-9+.-]*):/i;
/** Schemes the sanitizer lets through; other URLs with a scheme go to it. */
const KEPT_SCHEMES = new Set(['http', 'https', 'mailto']);
/** What in a value the sanitizer takes for a way out of its tag, and drops the value for. */
const BREAKOUT = /\/>|--!?>|\]>|<\/(?:style|script|title|xmp|textarea|noscript|iframe|noembed|noframes)/i;

function attributeKept(name: string, value: string): boolean {
  if (value !== value.trim() || BREAKOUT.test(value)) return false;
  // An id or a name is checked against the page's own names: only the page's sanitizer can.
  if (name === 'id' || name === 'name') return false;
  if (ANY_VALUE.has(name) || name.startsWith('data-') || name.startsWith('aria-')) return true;
  const scheme = SCHEME.exec(value.replace(URL_SPACE, ''));
  return !scheme || KEPT_SCHEMES.has(scheme[1]!.toLowerCase());
}

/**
 * Whether the sanitizer would give back the HTML of `tokens` unchanged, so that it may be put
 * in as it is: no raw HTML of the document's own (a comment alone is left out), and every
 * attribute of the renderer's markup (links' and images' URLs, titles, image descriptions) one
 * the sanitizer keeps as it stands. The renderer escapes all other text, and its plugins write
 * fixed markup. Anything else, or any doubt, leaves the HTML to the sanitizer.
 */
export function sanitizerKeepsAll(tokens: readonly Token[]): boolean {
  for (const tok of tokens) {
    if ((tok.type === 'html_block' || tok.type === 'html_inline') && !loneComment(tok.content)) return false;
    if (tok.attrs) {
      for (const [name, value] of tok.attrs) if (!attributeKept(name, String(value))) return false;
    }
    if (tok.type === 'image' && !attributeKept('alt', renderer.renderer.renderInlineAsText(tok.children ?? [], renderer.options, {}))) return false;
    if (tok.children && !sanitizerKeepsAll(tok.children)) return false;
  }
  return true;
}

/**
 * The unsanitized HTML of a document in pieces of roughly `chunkChars` of source each, cut
 * only between top-level blocks. Joined, the pieces are exactly `renderUnsanitized(text)`.
 * Raw HTML that leaves an element open keeps the following blocks in the same piece until it
 * is closed, so every piece can be sanitized and inserted on its own with the structure the
 * whole document would have.
 */
export function renderUnsanitizedChunks(text: string, chunkChars: number): string[] {
  const chunks: string[] = [];
  renderUnsanitizedChunksEach(text, chunkChars, (chunk) => chunks.push(chunk));
  return chunks;
}

type CoreRule = (state: StateCore) => void;

/**
 * The renderer's core rules in the stages a document rendered piece by piece goes through:
 * those that need the whole block structure (run once over the document), those that work on
 * each block's own text (run on each piece as it is reached), the footnote list that gathers
 * the definitions at the end, and the rules that run after it (on the notes written in place,
 * which the list brings in). Null when the chain has no such stages; the document is then
 * parsed whole first.
 */
function pieceStages(md: MarkdownIt): { whole: CoreRule[]; each: CoreRule[]; tail: CoreRule; afterTail: CoreRule[] } | null {
  const rules = (md.core.ruler as unknown as { __rules__?: { name: string; enabled: boolean; fn: CoreRule }[] }).__rules__;
  if (!Array.isArray(rules)) return null;
  const chain = rules.filter((r) => r.enabled);
  const inline = chain.findIndex((r) => r.name === 'inline');
  const tail = chain.findIndex((r) => r.name === 'footnote_tail');
  if (inline < 0 || tail < inline) return null;
  const fns = (from: number, to = chain.length) => chain.slice(from, to).map((r) => r.fn);
  return { whole: fns(0, inline), each: [...fns(inline, tail), ...fns(tail + 1)], tail: chain[tail]!.fn, afterTail: fns(tail + 1) };
}

const stages = pieceStages(renderer);

/**
 * Moves the tokens of footnote definitions (with their open and close marks) from `tokens` to
 * `definitions`, and the rest to `rest`, as the footnote list does for a whole document.
 */
function takeDefinitions(tokens: Token[], rest: Token[], definitions: Token[]): void {
  let open = 0;
  for (const tok of tokens) {
    if (tok.type === 'footnote_reference_open') open++;
    if (open > 0) definitions.push(tok);
    else rest.push(tok);
    if (tok.type === 'footnote_reference_close') open = Math.max(0, open - 1);
  }
}

/**
 * `renderUnsanitizedChunks`, handing each piece to `onChunk` as soon as it is rendered, with
 * whether the sanitizer would keep all of it as it is (see `sanitizerKeepsAll`). Only
 * the block structure is parsed for the whole document before the first piece; the text of
 * each block is parsed as its piece is reached, so the first piece comes after a fraction of
 * the time the whole document takes.
 */
export function renderUnsanitizedChunksEach(text: string, chunkChars: number, onChunk: (chunk: string, kept: boolean) => void): void {
  if (text === '') return;
  const env = {};
  const src = boundedDocument(text);
  let tokens: Token[];
  let blocks: Token[] = [];
  const definitions: Token[] = [];
  let parsed = 0;
  if (stages) {
    const whole = new renderer.core.State(src, renderer, env);
    for (const rule of stages.whole) rule(whole);
    blocks = whole.tokens;
    tokens = [];
  } else {
    tokens = renderer.parse(src, env);
  }
  // Parses the text of the next blocks, as far as the next top-level block that ends at least
  // `chunkChars` of source further on; then, once every block is parsed, adds the footnote list.
  const parseMore = (): boolean => {
    if (!stages || parsed > blocks.length) return false;
    if (parsed === blocks.length) {
      parsed++;
      const tail = new renderer.core.State(src, renderer, env);
      tail.tokens = definitions;
      stages.tail(tail);
      const kept = new Set(definitions);
      const notes = new renderer.core.State(src, renderer, env);
      notes.tokens = tail.tokens.filter((tok) => tok.type === 'inline' && !kept.has(tok));
      for (const rule of stages.afterTail) rule(notes);
      for (const tok of tail.tokens) tokens.push(tok);
      return tail.tokens.length > 0;
    }
    let depth = 0;
    let size = 0;
    let end = parsed;
    while (end < blocks.length) {
      const tok = blocks[end++]!;
      depth += tok.nesting;
      size += tok.content.length;
      if (depth === 0 && size >= chunkChars) break;
    }
    const batch = new renderer.core.State(src, renderer, env);
    batch.tokens = blocks.slice(parsed, end);
    parsed = end;
    for (const rule of stages.each) rule(batch);
    takeDefinitions(batch.tokens, tokens, definitions);
    return true;
  };
  let start = 0;
  let depth = 0;
  let openElements = 0;
  let size = 0;
  for (let i = 0; ; i++) {
    while (i >= tokens.length && parseMore());
    if (i >= tokens.length) break;
    const token = tokens[i]!;
    depth += token.nesting;
    size += token.content.length;
    if (token.type === 'html_block') openElements = Math.max(0, openElements + elementBalance(token.content));
    else if (token.children) {
      for (const child of token.children) {
        if (child.type === 'html_inline') openElements = Math.max(0, openElements + elementBalance(child.content));
      }
    }
    if (depth === 0 && openElements === 0 && size >= chunkChars) {
      const piece = tokens.slice(start, i + 1);
      onChunk(renderer.renderer.render(piece, renderer.options, env), sanitizerKeepsAll(piece));
      start = i + 1;
      size = 0;
    }
  }
  if (start < tokens.length) {
    const piece = tokens.slice(start);
    onChunk(renderer.renderer.render(piece, renderer.options, env), sanitizerKeepsAll(piece));
  }
}

const VOID_ELEMENTS = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source', 'track', 'wbr',
]);
// A tag never reaches past the next "<", not even inside a quoted value: each search then ends
// at the next "<", and a block full of unclosed tags costs time in proportion to its length,
// not to its square.
const TAG = /<(\/?)([a-zA-Z][a-zA-Z0-9-]*)\b(?:[^<>"']|"[^<"]*"|'[^<']*')*?(\/?)>/g;

/** Elements a piece of raw HTML opens minus those it closes; comments are not counted. */
function elementBalance(html: string): number {
  let balance = 0;
  for (const m of html.replace(/<!--[\s\S]*?-->/g, '').matchAll(TAG)) {
    if (VOID_ELEMENTS.has(m[2]!.toLowerCase())) continue;
    if (m[1]) balance--;
    else if (!m[3]) balance++;
  }
  return balance;
}

/**
 * A link or footnote reference's label. It holds no unescaped bracket: stopping at one keeps a
 * run of brackets from being scanned again from each of them.
 */
const LABEL = /\[\^?([^[\]\n]{1,999})\]/g;
/** A link or footnote definition's first line, from its start. */
const DEFINITION = / {0,3}\[\^?([^\]\n]{1,999})\]:.*/y;
const labelKey = (label: string) => label.trim().toLowerCase();

interface Definition {
  index: number;
  key: string;
  line: string;
}

/**
 * The link and footnote definitions of `text`. Only the brackets are visited, so a text with
 * few of them costs a quick search, however long its lines.
 */
function definitionsIn(text: string): Definition[] {
  const found: Definition[] = [];
  for (let bracket = text.indexOf('['); bracket >= 0; bracket = text.indexOf('[', bracket + 1)) {
    let start = bracket;
    while (start > 0 && bracket - start < 3 && text.charCodeAt(start - 1) === 0x20) start--;
    const before = start > 0 ? text.charCodeAt(start - 1) : 0x0a;
    if (before !== 0x0a && before !== 0x0d) continue;
    DEFINITION.lastIndex = start;
    const m = DEFINITION.exec(text);
    if (m) found.push({ index: start, key: labelKey(m[1]!), line: m[0] });
  }
  return found;
}

/**
 * A quick stand-in for the opening of a long document: roughly its first `chars` characters,
 * cut at a blank line outside fenced code, followed by the link and footnote definitions
 * from anywhere in the document that the opening refers to, so that its links and footnote
 * marks look as they will in the whole document.
 *
 * The stand-in is rendered on the UI thread, so with the definitions it brings along it never
 * runs to more than about four times `chars`: it ends before a line that would carry it past
 * that. A first line that long is cut itself, and where it is longer than the renderer formats,
 * just past that length, so that the stand-in shows it preformatted as the whole document will.
 */
export function openingOf(text: string, chars: number): string {
  const most = chars * 4;
  // A definition longer than the whole stand-in may be is never brought along.
  const definitions = text.length > chars ? definitionsIn(text).filter((d) => d.line.length <= most) : [];
  // The size a label's definitions add to the opening when it brings them along: the first
  // and the last (a link takes its first definition, a footnote its last).
  const definitionSize = new Map<string, { index: number; size: number; last: number }>();
  for (const d of definitions) {
    const known = definitionSize.get(d.key);
    if (!known) definitionSize.set(d.key, { index: d.index, size: d.line.length + 2, last: 0 });
    else {
      known.size += d.line.length + 2 - known.last;
      known.last = d.line.length + 2;
    }
  }
  const counted = new Set<string>();
  let brought = 0;
  let cut = text.length;
  let fence: string | null = null;
  const line = /^.*$/gm;
  for (let m = line.exec(text); m; m = line.exec(text)) {
    const marker = /^ {0,3}(`{3,}|~{3,})/.exec(m[0])?.[1];
    if (marker && (fence === null || (marker[0] === fence[0] && marker.length >= fence.length))) fence = fence === null ? marker : null;
    const at = m.index + brought;
    if (at >= chars && fence === null && m[0].trim() === '') {
      cut = m.index;
      break;
    }
    if (at >= most) {
      cut = m.index;
      break;
    }
    if (at + m[0].length > most) {
      cut = m.index > 0 ? m.index : withinLine(text, m[0].length > limits.lineChars ? limits.lineChars + 1 : most);
      break;
    }
    if (definitionSize.size > 0 && m[0].includes('[')) {
      const keys = new Set<string>();
      let adds = 0;
      for (const l of m[0].matchAll(LABEL)) {
        const key = labelKey(l[1]!);
        const d = definitionSize.get(key);
        // The first line always comes whole, with at least about `most` of definitions.
        if (d && d.index > m.index && !counted.has(key) && !keys.has(key) && (m.index > 0 || adds < most)) {
          keys.add(key);
          adds += d.size;
        }
      }
      if (m.index > 0 && at + m[0].length + adds > most) {
        cut = m.index;
        break;
      }
      brought += adds;
      for (const key of keys) counted.add(key);
    }
    if (m[0] === '') line.lastIndex++;
  }
  const opening = text.slice(0, cut);
  if (cut === text.length) return opening;
  const labels = new Set([...opening.matchAll(LABEL)].map((m) => labelKey(m[1]!)));
  // A label of the first line left out of its allowance stays unresolved in the stand-in.
  const wanted = definitions.filter(
    (d) => d.index >= cut && labels.has(d.key) && (counted.has(d.key) || definitionSize.get(d.key)!.index < cut),
  );
  const lastOf = new Map(wanted.map((d) => [d.key, d]));
  const seen = new Set<string>();
  const brings = wanted
    .filter((d) => {
      const first = !seen.has(d.key);
      seen.add(d.key);
      return first || lastOf.get(d.key) === d;
    })
    .map((d) => d.line);
  return brings.length ? `${opening}\n\n${brings.join('\n\n')}\n` : opening;
}

/** `at`, or one less where a cut there would part the two halves of a surrogate pair. */
function withinLine(text: string, at: number): number {
  const c = text.charCodeAt(at - 1);
  return c >= 0xd800 && c <= 0xdbff ? at - 1 : at;
}
