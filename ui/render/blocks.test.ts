// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { appendInParts, blockOf, contentBlocks, firstAtBlockLevel, isPart, nextAtBlockLevel, PART_TAG, unwrapParts } from './blocks';
import { sanitizeHtml } from './sanitize';

/** A content element holding `html` with its blocks in parts of `perPart`, after `lead` given directly. */
function grouped(html: string, perPart: number, lead = ''): HTMLElement {
  const content = document.createElement('div');
  content.innerHTML = lead;
  const t = document.createElement('template');
  t.innerHTML = html;
  appendInParts(content, t.content, perPart);
  return content;
}

/** Every node at the blocks' level, walked as the search walks it, as short labels. */
function walk(content: HTMLElement): string[] {
  const out: string[] = [];
  for (let n = firstAtBlockLevel(content); n; n = nextAtBlockLevel(content, n)) out.push(n.nodeType === 1 ? (n as Element).localName : JSON.stringify(n.nodeValue));
  return out;
}

describe('blocks in parts', () => {
  test.each([
    // [HTML, elements a part, lead given directly, the parts' element counts, the walk]
    ['<p>1</p><p>2</p><p>3</p><p>4</p><p>5</p>', 2, '', [2, 2, 1], ['p', 'p', 'p', 'p', 'p']],
    ['<p>1</p>\n<h2>2</h2>\n<p>3</p>\n', 2, '', [2, 1], ['p', '"\\n"', 'h2', '"\\n"', 'p', '"\\n"']],
    ['<p>1</p><p>2</p>', 5, '<h1>0</h1>x', [2], ['h1', '"x"', 'p', 'p']],
    ['', 3, '<p>only</p>', [], ['p']],
  ])('%j in parts of %i after %j', (html, perPart, lead, sizes, walked) => {
    const content = grouped(html, perPart, lead);
    const parts = Array.from(content.children).filter(isPart);
    expect(parts.map((p) => p.childElementCount)).toEqual(sizes);
    expect(walk(content)).toEqual(walked);
    // The blocks, and the HTML once the parts are gone, are those of the same blocks put in directly.
    const flat = document.createElement('div');
    flat.innerHTML = lead + html;
    expect(contentBlocks(content).map((b) => b.outerHTML)).toEqual(Array.from(flat.children, (b) => b.outerHTML));
    unwrapParts(content);
    expect(content.innerHTML).toBe(flat.innerHTML);
  });

  test('the walk steps over an empty part, and a node deep in a block belongs to that block', () => {
    const content = grouped('<p>1</p><blockquote><p>deep <em>x</em></p></blockquote>', 1);
    content.insertBefore(document.createElement(PART_TAG), content.lastChild);
    content.prepend(document.createElement(PART_TAG));
    expect(walk(content)).toEqual(['p', 'blockquote']);
    const em = content.querySelector('em')!;
    expect(blockOf(content, em.firstChild!)).toBe(content.querySelector('blockquote'));
    expect(blockOf(content, document.createElement('p'))).toBeNull();
  });

  test('a document cannot write a part of its own: the sanitizer drops the element and keeps its blocks', () => {
    expect(sanitizeHtml(`<${PART_TAG}><p>mine</p></${PART_TAG}>`)).toBe('<p>mine</p>');
  });
});
