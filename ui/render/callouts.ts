// Callouts: a blockquote whose first text starts with "[!NOTE]", "[!TIP]", "[!IMPORTANT]",
// "[!WARNING]" or "[!CAUTION]" (any letter case) becomes a coloured box with a title row.
//
// Decided after the block structure is known and before inline parsing, so the marker is
// removed from the source text and the rest is parsed once. One pass over the tokens finds each
// blockquote's first text and first paragraph; a second pass, only when a callout was found,
// inserts the title blocks into a new token array.
import type { MarkdownIt } from 'markdown-it';
import type { StateCore, Token, RendererRule } from 'markdown-it';

export type CalloutKind = 'NOTE' | 'TIP' | 'IMPORTANT' | 'WARNING' | 'CAUTION';

// The marker, with the spaces after it on its line and at most one newline: text after the
// marker on the same line starts the paragraph without a leading space.
const MARKER = /^\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\][ \t]*\n?/i;

// 16 × 16 glyphs drawn with one path each (non-zero fill: inner outlines run the other way and
// cut holes), coloured by the title's text colour.
const ICONS: Record<CalloutKind, string> = {
  // A ring with an "i" inside.
  NOTE:
    'M8 1a7 7 0 1 1 0 14a7 7 0 1 1 0-14ZM8 2.5a5.5 5.5 0 1 0 0 11a5.5 5.5 0 1 0 0-11Z' +
    'M8 4.25a1 1 0 1 1 0 2a1 1 0 1 1 0-2ZM7.25 7.5h1.5v4.25h-1.5Z',
  // A light bulb above its two-ring base.
  TIP: 'M8 1.5a4.5 4.5 0 0 1 2.5 8.24V11h-5V9.74A4.5 4.5 0 0 1 8 1.5ZM6 12.25h4v1.25H6ZM6.75 14h2.5v1.25h-2.5Z',
  // A speech bubble with an exclamation mark inside.
  IMPORTANT:
    'M2.5 1.5h11A1.5 1.5 0 0 1 15 3v7a1.5 1.5 0 0 1-1.5 1.5H7.5L4 14.5v-3H2.5A1.5 1.5 0 0 1 1 10V3a1.5 1.5 0 0 1 1.5-1.5Z' +
    'M2.5 3V10H13.5V3ZM7.25 4h1.5v3h-1.5ZM8 7.75a.75.75 0 1 1 0 1.5a.75.75 0 1 1 0-1.5Z',
  // A triangle with an exclamation mark inside.
  WARNING:
    'M8 1.25 15.25 14.25H.75ZM8 4.4 2.95 13H13.05Z' +
    'M7.3 6.5h1.4V10H7.3ZM8 10.75a.75.75 0 1 1 0 1.5a.75.75 0 1 1 0-1.5Z',
  // An octagon with an exclamation mark inside.
  CAUTION:
    'M5.1 1H10.9L15 5.1V10.9L10.9 15H5.1L1 10.9V5.1ZM5.72 2.5 2.5 5.72V10.28L5.72 13.5H10.28L13.5 10.28V5.72L10.28 2.5Z' +
    'M7.25 4.5h1.5v4.25h-1.5ZM8 9.75a.875.875 0 1 1 0 1.75a.875.875 0 1 1 0-1.75Z',
};

const LABELS: Record<CalloutKind, string> = {
  NOTE: 'Note',
  TIP: 'Tip',
  IMPORTANT: 'Important',
  WARNING: 'Warning',
  CAUTION: 'Caution',
};

export function calloutTitleHtml(kind: CalloutKind): string {
  return (
    '<div class="callout-title">' +
    `<svg width="16" height="16" viewBox="0 0 16 16" fill="currentColor" aria-hidden="true"><path d="${ICONS[kind]}"></path></svg>` +
    `<span>${LABELS[kind]}</span></div>\n`
  );
}

interface PendingQuote {
  open: Token;
  /** Index of the first paragraph_open inside the blockquote, once seen. */
  firstParagraph: number;
  kind: CalloutKind | null;
}

function isLineText(tokens: Token[], i: number): boolean {
  const prev = tokens[i - 1];
  return tokens[i].type === 'inline' && prev !== undefined && (prev.type === 'paragraph_open' || prev.type === 'heading_open');
}

function calloutRule(state: StateCore): void {
  const tokens = state.tokens;
  const stack: PendingQuote[] = [];
  // Blockquotes still waiting for their first text, outermost first (a suffix of `stack`).
  let waitingFrom = 0;
  const callouts: PendingQuote[] = [];

  for (let i = 0; i < tokens.length; i++) {
    const tok = tokens[i];
    switch (tok.type) {
      case 'blockquote_open':
        stack.push({ open: tok, firstParagraph: -1, kind: null });
        break;
      case 'blockquote_close': {
        const quote = stack.pop();
        if (quote?.kind) callouts.push(quote);
        if (waitingFrom > stack.length) waitingFrom = stack.length;
        break;
      }
      case 'paragraph_open':
        for (let q = stack.length - 1; q >= 0 && stack[q].firstParagraph < 0; q--) stack[q].firstParagraph = i;
        break;
      case 'inline':
        if (waitingFrom < stack.length && isLineText(tokens, i)) {
          // Outer blockquotes look first: once an outer one takes the marker, the inner ones see
          // the text without it.
          for (let q = waitingFrom; q < stack.length; q++) {
            const m = MARKER.exec(tok.content);
            if (!m) continue;
            const kind = m[1].toUpperCase() as CalloutKind;
            stack[q].kind = kind;
            stack[q].open.attrJoin('class', `callout callout-${kind.toLowerCase()}`);
            tok.content = tok.content.slice(m[0].length);
          }
          waitingFrom = stack.length;
        }
        break;
    }
  }
  if (callouts.length === 0) return;

  // Title blocks, keyed by the index of the paragraph they stand before (outer quotes first).
  const titles = new Map<number, CalloutKind[]>();
  callouts.sort((a, b) => a.open.level - b.open.level);
  for (const c of callouts) {
    if (c.firstParagraph < 0 || !c.kind) continue;
    const list = titles.get(c.firstParagraph);
    if (list) list.push(c.kind);
    else titles.set(c.firstParagraph, [c.kind]);
  }
  if (titles.size === 0) return;

  const out: Token[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const kinds = titles.get(i);
    if (kinds) {
      for (const kind of kinds) {
        const title = new state.Token('callout_title', 'div', 0);
        title.block = true;
        title.meta = { kind };
        title.level = tokens[i].level;
        out.push(title);
      }
    }
    out.push(tokens[i]);
  }
  state.tokens = out;
}

const renderTitle: RendererRule = (tokens, idx) => calloutTitleHtml((tokens[idx].meta as { kind: CalloutKind }).kind);

export function callouts(md: MarkdownIt): void {
  md.core.ruler.after('block', 'callout', calloutRule);
  md.renderer.rules.callout_title = renderTitle;
}
