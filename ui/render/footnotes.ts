// Footnotes: "[^label]" references with "[^label]: text" definitions, and inline "^[text]" notes.
//
// Definitions are parsed as blocks, references and inline notes as inline tokens, and a core
// rule moves the definitions to a footnote list after the document. Every step touches each
// token a bounded number of times, so the cost stays linear in the document: the list is built
// by appending to one array instead of copying the token array once per footnote.
//
// Output: a reference is `<sup class="footnote-ref"><a href="#fnN" id="fnrefN">[N]</a></sup>`
// (the k-th repeat gets the id and text suffix ":k"); the list is an `hr.footnotes-sep` and a
// `section.footnotes > ol.footnotes-list` of `li#fnN.footnote-item`, each ending with one back
// link per reference.
import type { MarkdownIt } from 'markdown-it';
import type { StateBlock, StateCore, StateInline, Token, RendererRule } from 'markdown-it';

/** One numbered footnote, in the order of its first reference. */
interface Footnote {
  /** Label of a defined footnote; absent for an inline note. */
  label?: string;
  /** Number of references seen so far (a defined footnote). */
  count: number;
  /** Parsed content of an inline note, and its source text. */
  tokens?: Token[];
  content?: string;
}

/** Per-render footnote state, kept in the render's `env` so nothing outlives one call. */
interface FootnoteEnv {
  /** Defined labels → footnote index, or -1 while the label is not referenced yet. */
  refs: Map<string, number>;
  list: Footnote[];
}

const ENV_KEY = 'quilloraFootnotes';

function footnoteEnv(env: Record<string | symbol, unknown>): FootnoteEnv {
  let fe = env[ENV_KEY] as FootnoteEnv | undefined;
  if (!fe) {
    fe = { refs: new Map(), list: [] };
    env[ENV_KEY] = fe;
  }
  return fe;
}

const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;
const CARET = 0x5e;
const COLON = 0x3a;
const SPACE = 0x20;
const TAB = 0x09;
const NEWLINE = 0x0a;

/** Block rule: "[^label]: text" with continuation lines indented by four spaces. */
function footnoteDefinition(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  const start = state.bMarks[startLine] + state.tShift[startLine];
  const max = state.eMarks[startLine];
  // Shortest definition: "[^x]:".
  if (start + 4 > max) return false;
  if (state.src.charCodeAt(start) !== OPEN_BRACKET || state.src.charCodeAt(start + 1) !== CARET) return false;

  let pos = start + 2;
  for (; pos < max; pos++) {
    const ch = state.src.charCodeAt(pos);
    if (ch === SPACE) return false;
    if (ch === CLOSE_BRACKET) break;
  }
  if (pos === start + 2) return false; // empty label
  if (pos + 1 >= max || state.src.charCodeAt(++pos) !== COLON) return false;
  if (silent) return true;
  pos++;

  const label = state.src.slice(start + 2, pos - 2);
  const fe = footnoteEnv(state.env);
  if (!fe.refs.has(label)) fe.refs.set(label, -1);

  const open = new state.Token('footnote_reference_open', '', 1);
  open.meta = { label };
  open.level = state.level++;
  state.tokens.push(open);

  // Parse the rest of the first line and the indented lines below it as the footnote's blocks,
  // the way a list item's content is parsed.
  const oldBMark = state.bMarks[startLine];
  const oldTShift = state.tShift[startLine];
  const oldSCount = state.sCount[startLine];
  const oldParentType = state.parentType;

  const posAfterColon = pos;
  const initial = state.sCount[startLine] + pos - (state.bMarks[startLine] + state.tShift[startLine]);
  let offset = initial;
  while (pos < max) {
    const ch = state.src.charCodeAt(pos);
    if (ch === TAB) offset += 4 - (offset % 4);
    else if (ch === SPACE) offset++;
    else break;
    pos++;
  }

  state.tShift[startLine] = pos - posAfterColon;
  state.sCount[startLine] = offset - initial;
  state.bMarks[startLine] = posAfterColon;
  state.blkIndent += 4;
  state.parentType = 'footnote';
  if (state.sCount[startLine] < state.blkIndent) state.sCount[startLine] += state.blkIndent;

  state.md.block.tokenize(state, startLine, endLine);

  state.parentType = oldParentType;
  state.blkIndent -= 4;
  state.tShift[startLine] = oldTShift;
  state.sCount[startLine] = oldSCount;
  state.bMarks[startLine] = oldBMark;

  const close = new state.Token('footnote_reference_close', '', -1);
  close.level = --state.level;
  state.tokens.push(close);
  return true;
}

/** Inline rule: "^[text]", a note written in place. */
function inlineFootnote(state: StateInline, silent: boolean): boolean {
  const max = state.posMax;
  const start = state.pos;
  if (start + 2 >= max) return false;
  if (state.src.charCodeAt(start) !== CARET || state.src.charCodeAt(start + 1) !== OPEN_BRACKET) return false;

  const labelStart = start + 2;
  const labelEnd = state.md.helpers.parseLinkLabel(state, start + 1);
  if (labelEnd < 0) return false;

  if (!silent) {
    const fe = footnoteEnv(state.env);
    const id = fe.list.length;
    const content = state.src.slice(labelStart, labelEnd);
    const tokens: Token[] = [];
    state.md.inline.parse(content, state.md, state.env, tokens);
    const token = state.push('footnote_ref', '', 0);
    token.meta = { id, subId: 0 };
    fe.list.push({ count: 1, tokens, content });
  }
  state.pos = labelEnd + 1;
  state.posMax = max;
  return true;
}

/** Inline rule: "[^label]" where the label has a definition somewhere in the document. */
function footnoteReference(state: StateInline, silent: boolean): boolean {
  const max = state.posMax;
  const start = state.pos;
  // Shortest reference: "[^x]".
  if (start + 3 > max) return false;
  if (state.src.charCodeAt(start) !== OPEN_BRACKET || state.src.charCodeAt(start + 1) !== CARET) return false;
  const fe = state.env[ENV_KEY] as FootnoteEnv | undefined;
  if (!fe || fe.refs.size === 0) return false;

  let pos = start + 2;
  for (; pos < max; pos++) {
    const ch = state.src.charCodeAt(pos);
    if (ch === SPACE || ch === NEWLINE) return false;
    if (ch === CLOSE_BRACKET) break;
  }
  if (pos === start + 2 || pos >= max) return false;
  pos++;

  const label = state.src.slice(start + 2, pos - 1);
  const known = fe.refs.get(label);
  if (known === undefined) return false;

  if (!silent) {
    let id = known;
    if (id < 0) {
      id = fe.list.length;
      fe.list.push({ label, count: 0 });
      fe.refs.set(label, id);
    }
    const subId = fe.list[id].count++;
    const token = state.push('footnote_ref', '', 0);
    token.meta = { id, subId };
  }
  state.pos = pos;
  state.posMax = max;
  return true;
}

/**
 * Core rule: take the definitions out of the document and append the footnote list, in the
 * order of first reference. Definitions nobody references are dropped.
 */
function footnoteTail(state: StateCore): void {
  const fe = state.env[ENV_KEY] as FootnoteEnv | undefined;
  if (!fe) return;

  const definitions = new Map<string, Token[]>();
  const out: Token[] = [];
  const open: { label: string; tokens: Token[] }[] = [];
  for (const tok of state.tokens) {
    if (tok.type === 'footnote_reference_open') {
      open.push({ label: (tok.meta as { label: string }).label, tokens: [] });
    } else if (tok.type === 'footnote_reference_close') {
      const def = open.pop();
      if (def) definitions.set(def.label, def.tokens);
    } else if (open.length > 0) {
      open[open.length - 1].tokens.push(tok);
    } else {
      out.push(tok);
    }
  }
  state.tokens = out;
  if (fe.list.length === 0) return;

  out.push(new state.Token('footnote_block_open', '', 1));
  fe.list.forEach((note, id) => {
    const itemOpen = new state.Token('footnote_open', '', 1);
    itemOpen.meta = { id };
    out.push(itemOpen);

    if (note.tokens) {
      const p = new state.Token('paragraph_open', 'p', 1);
      p.block = true;
      const inline = new state.Token('inline', '', 0);
      inline.children = note.tokens;
      inline.content = note.content ?? '';
      const pc = new state.Token('paragraph_close', 'p', -1);
      pc.block = true;
      out.push(p, inline, pc);
    } else if (note.label !== undefined) {
      for (const tok of definitions.get(note.label) ?? []) out.push(tok);
    }

    // Back links go inside the last paragraph when the footnote ends with one.
    const last = out[out.length - 1];
    const lastParagraph = last.type === 'paragraph_close' ? out.pop() : undefined;
    const backLinks = Math.max(note.count, 1);
    for (let subId = 0; subId < backLinks; subId++) {
      const anchor = new state.Token('footnote_anchor', '', 0);
      anchor.meta = { id, subId };
      out.push(anchor);
    }
    if (lastParagraph) out.push(lastParagraph);
    out.push(new state.Token('footnote_close', '', -1));
  });
  out.push(new state.Token('footnote_block_close', '', -1));
}

function refId(token: Token): string {
  const { id, subId } = token.meta as { id: number; subId: number };
  return subId > 0 ? `${id + 1}:${subId}` : String(id + 1);
}

const renderRef: RendererRule = (tokens, idx) => {
  const n = (tokens[idx].meta as { id: number }).id + 1;
  const ref = refId(tokens[idx]);
  return `<sup class="footnote-ref"><a href="#fn${n}" id="fnref${ref}">[${ref}]</a></sup>`;
};

const renderBlockOpen: RendererRule = () =>
  '<hr class="footnotes-sep">\n<section class="footnotes">\n<ol class="footnotes-list">\n';

const renderBlockClose: RendererRule = () => '</ol>\n</section>\n';

const renderItemOpen: RendererRule = (tokens, idx) =>
  `<li id="fn${(tokens[idx].meta as { id: number }).id + 1}" class="footnote-item">`;

const renderItemClose: RendererRule = () => '</li>\n';

// U+FE0E keeps the arrow a text glyph instead of an emoji.
const renderAnchor: RendererRule = (tokens, idx) =>
  ` <a href="#fnref${refId(tokens[idx])}" class="footnote-backref">\u21a9\ufe0e</a>`;

export function footnotes(md: MarkdownIt): void {
  md.block.ruler.before('reference', 'footnote_def', footnoteDefinition, { alt: ['paragraph', 'reference'] });
  md.inline.ruler.after('image', 'footnote_inline', inlineFootnote);
  md.inline.ruler.after('footnote_inline', 'footnote_ref', footnoteReference);
  md.core.ruler.after('inline', 'footnote_tail', footnoteTail);

  md.renderer.rules.footnote_ref = renderRef;
  md.renderer.rules.footnote_block_open = renderBlockOpen;
  md.renderer.rules.footnote_block_close = renderBlockClose;
  md.renderer.rules.footnote_open = renderItemOpen;
  md.renderer.rules.footnote_close = renderItemClose;
  md.renderer.rules.footnote_anchor = renderAnchor;
}
