// Bounds that keep hostile or unlucky documents from stalling the window. Ordinary documents
// never reach them; where one is reached, the view shows the text in a plainer but faithful form
// instead of taking minutes (or all of the web process's memory) to lay it out.
//
// - A line longer than `limits.lineChars` is shown as preformatted text, wrapped anywhere: the
//   inline parser, the sanitizer and above all the web view's line breaking spend time that
//   grows faster than such a line (a one-word megabyte took the window 40 s). Of a line longer
//   than `limits.lineShownChars`, that much is shown, followed by how much more there is.
// - Emphasis, strong and strikethrough nested deeper than `limits.inlineDepth` keep their
//   marks as text: every level is an element, and tens of thousands of them nested cost the
//   sanitizer and the layout seconds.
// - A block of raw HTML with a tag that runs on for more than `limits.tagChars` is shown as
//   written too.
// - A document longer than `limits.documentChars` is not rendered at all; a notice says why.
import type { MarkdownIt, StateBlock, StateCore, StateInline, Token, RendererRule } from 'markdown-it';

export const limits = {
  /** Longest line rendered as Markdown; longer ones are shown as preformatted text. */
  lineChars: 100_000,
  /** Most of one line shown; the rest of a longer line is counted, not laid out. */
  lineShownChars: 1024 * 1024,
  /** Longest tag in a block of raw HTML; a block with a longer one is shown as written. */
  tagChars: 16 * 1024,
  /** Deepest nesting of emphasis, strong and strikethrough. */
  inlineDepth: 32,
  /** Longest document the view renders (UTF-16 code units); about 64 MB of text. */
  documentChars: 64 * 1024 * 1024,
};

/** Block rule: a line over the limit becomes a `long_line` token holding its text as written. */
function longLine(state: StateBlock, startLine: number, _endLine: number, silent: boolean): boolean {
  const start = state.bMarks[startLine]! + state.tShift[startLine]!;
  const end = state.eMarks[startLine]!;
  if (end - start <= limits.lineChars) return false;
  if (silent) return true;
  const token = state.push('long_line', 'pre', 0);
  token.content = state.src.slice(start, end);
  token.map = [startLine, startLine + 1];
  state.line = startLine + 1;
  return true;
}

/** Characters per block of a long line's text (see `renderLongLine`). */
const LONG_LINE_BLOCK = 4096;

/**
 * The line's text in blocks of about `LONG_LINE_BLOCK` characters, each its own element: the web
 * view lays out one text of megabytes in time that grows faster than its length, while blocks
 * of a few thousand characters cost the same each. A block never ends between the two halves
 * of a surrogate pair.
 */
function longLineRenderer(escapeHtml: (text: string) => string): RendererRule {
  return (tokens, idx) => {
    const whole = tokens[idx]!.content;
    let cut = Math.min(whole.length, limits.lineShownChars);
    if (cut < whole.length && /[\ud800-\udbff]/.test(whole[cut - 1]!)) cut--;
    const text = whole.slice(0, cut);
    let html = '';
    for (let start = 0; start < text.length; ) {
      let end = Math.min(text.length, start + LONG_LINE_BLOCK);
      if (end < text.length && /[\ud800-\udbff]/.test(text[end - 1]!)) end++;
      html += `<span>${escapeHtml(text.slice(start, end))}</span>`;
      start = end;
    }
    if (cut < whole.length) {
      const rest = (whole.length - cut).toLocaleString('en-US');
      html += `<span class="long-line-rest">… ${rest} more characters of this line are not shown</span>`;
    }
    return `<pre class="long-line" title="This line is too long to format and is shown as written">${html}</pre>\n`;
  };
}

/** Whether a tag of `html` runs on for more than `limits.tagChars` (or never ends). */
function hasRunawayTag(html: string): boolean {
  let close = -1;
  for (let open = html.indexOf('<'); open >= 0; open = html.indexOf('<', open + 1)) {
    if (close < open) close = html.indexOf('>', open);
    if (close < 0) return html.length - open > limits.tagChars;
    if (close - open > limits.tagChars) return true;
  }
  return false;
}

/**
 * Core rule: a block of raw HTML with a runaway tag (an unclosed "<" that takes in everything
 * after it as attributes) is shown as written, like an over-long line: the web view's HTML
 * parser checks each attribute name against all before it, in time that grows with the square
 * of their number.
 */
function boundRawHtml(state: StateCore): void {
  for (const token of state.tokens) {
    if (token.type === 'html_block' && token.content.length > limits.tagChars && hasRunawayTag(token.content)) {
      token.type = 'long_line';
      token.tag = 'pre';
      token.content = token.content.replace(/\n$/, '');
    }
  }
}

const DEMOTABLE = new Set(['em_open', 'strong_open', 's_open']);

/**
 * Inline post-processing step: opening and closing tokens of emphasis, strong and
 * strikethrough deeper than the limit become the text of their marks. Runs after the
 * delimiters were paired, so every opening token has its closing token at the same depth.
 */
function boundNesting(state: StateInline): boolean {
  const demoted: boolean[] = [];
  let depth = 0;
  for (const token of state.tokens as Token[]) {
    if (token.nesting === 1) {
      const demote = depth >= limits.inlineDepth && DEMOTABLE.has(token.type);
      demoted.push(demote);
      if (demote) toText(token);
      else depth++;
    } else if (token.nesting === -1) {
      if (demoted.pop()) toText(token);
      else depth--;
    }
  }
  return false;
}

function toText(token: Token): void {
  token.type = 'text';
  token.tag = '';
  token.nesting = 0;
  token.content = token.markup;
}

export function bounds(md: MarkdownIt): void {
  md.block.ruler.before('reference', 'long_line', longLine, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
  md.renderer.rules['long_line'] = longLineRenderer(md.utils.escapeHtml);
  md.inline.ruler2.before('fragments_join', 'bound_nesting', boundNesting);
  md.core.ruler.after('block', 'bound_raw_html', boundRawHtml);
}

/** "212 MB": a size in characters as the user would count it, in binary megabytes. */
function megabytes(chars: number): string {
  return `${Math.round(chars / (1024 * 1024))} MB`;
}

/**
 * The text the view renders in place of `text`: the text itself, or for a document over the
 * limit a short Markdown notice that tells its size and the limit.
 */
export function boundedDocument(text: string): string {
  if (text.length <= limits.documentChars) return text;
  return (
    '> [!WARNING]\n' +
    `> This document is too large to show here: ${megabytes(text.length)} of text, and the view shows at most ` +
    `${megabytes(limits.documentChars)}. Open it in a text editor instead.\n`
  );
}
