// @vitest-environment jsdom
import { afterEach, describe, expect, test } from 'vitest';
import { limits } from './bounds';
import { renderMarkdown, renderUnsanitized, renderUnsanitizedChunks } from './markdown';

const saved = { ...limits };
afterEach(() => Object.assign(limits, saved));

function dom(html: string): HTMLElement {
  const el = document.createElement('div');
  el.innerHTML = html;
  return el;
}

describe('lines over the limit', () => {
  const long = 'x'.repeat(30) + ' <script>alert(1)</script> *not emphasis* [not](a link) ' + 'y'.repeat(30);

  test.each([
    ['alone', long, ''],
    ['inside a paragraph', `before\n${long}\nafter`, 'p'],
    ['in a list item', `- item\n- ${long}\n- item`, 'li'],
    ['in a block quote', `> quote\n> ${long}`, 'blockquote'],
  ])('%s: shown as written in a preformatted block, the rest rendered as usual', (_name, text, around) => {
    limits.lineChars = 100;
    const el = dom(renderMarkdown(text));
    const pre = el.querySelectorAll('pre.long-line');
    expect(pre.length).toBe(1);
    expect(pre[0]!.textContent).toBe(long);
    expect(el.querySelector('script, em, a')).toBeNull();
    if (around) expect(el.querySelector(around)).not.toBeNull();
  });

  test('a line at the limit, and a long line in fenced code, are rendered as usual', () => {
    const line = '*em* ' + 'z'.repeat(95);
    limits.lineChars = line.length;
    expect(dom(renderMarkdown(line)).querySelector('p > em')).not.toBeNull();
    const fenced = dom(renderMarkdown('```\n' + line + 'more\n```\n'));
    expect(fenced.querySelector('pre.long-line')).toBeNull();
    expect(fenced.querySelector('pre > code')?.textContent).toBe(line + 'more\n');
  });

  test('of a line longer than can be shown, the start is shown and the rest counted', () => {
    limits.lineChars = 100;
    limits.lineShownChars = 1000;
    const el = dom(renderMarkdown('b'.repeat(1200) + ' \ud83d\ude00' + 'c'.repeat(3000)));
    const pre = el.querySelector('pre.long-line')!;
    expect(pre.textContent).toBe('b'.repeat(1000) + '… 3,203 more characters of this line are not shown');
    expect(pre.querySelector('.long-line-rest')).not.toBeNull();
  });

  test('pieces of a document join to the whole render around a long line', () => {
    limits.lineChars = 100;
    const text = Array.from({ length: 40 }, (_, i) => (i % 7 === 3 ? 'w '.repeat(80) : `Paragraph ${i} with *emphasis*.`)).join('\n\n');
    expect(renderUnsanitizedChunks(text, 200).join('')).toBe(renderUnsanitized(text));
  });
});

describe('raw HTML with a runaway tag', () => {
  test('is shown as written; raw HTML with ordinary tags is not', () => {
    limits.tagChars = 200;
    const runaway = '<div\n' + '<a "x\n'.repeat(100);
    const el = dom(renderMarkdown(`${runaway}\nafter`));
    expect(el.querySelector('pre.long-line')?.textContent).toBe(runaway.trimEnd());
    expect(el.querySelector('p')?.textContent).toBe('after');
    const ordinary = '<div class="box">\n' + '<b>bold</b> text\n'.repeat(100) + '</div>';
    expect(dom(renderMarkdown(ordinary)).querySelectorAll('.box > b').length).toBe(100);
  });
});

describe('nesting of emphasis', () => {
  test.each([
    // [name, opening, closing, levels per repeat, element names]
    ['emphasis and strong', '*a **a ', ' a** a*', 2, 'em, strong'],
    ['strikethrough', '~~a ', ' a~~', 1, 's'],
  ] as const)('%s deeper than the limit keep their marks as text', (_name, open, close, levels, selector) => {
    limits.inlineDepth = 8;
    const el = dom(renderMarkdown(open.repeat(20) + 'b' + close.repeat(20)));
    let depth = 0;
    for (let node = el.querySelector('p')!.querySelector(selector); node; node = node.querySelector(selector)) depth++;
    expect(depth).toBe(8);
    const asText = 20 - 8 / levels;
    expect(el.textContent).toContain(open.repeat(asText) + 'b' + close.repeat(asText));
  });

  test('nesting within the limit is untouched', () => {
    limits.inlineDepth = 8;
    const text = '*a **b ~~c *d* c~~ b** a*';
    expect(renderMarkdown(text)).toBe('<p><em>a <strong>b <s>c <em>d</em> c</s> b</strong> a</em></p>\n');
  });
});

describe('documents over the limit', () => {
  test('are replaced by a notice that tells their size and the limit', () => {
    limits.documentChars = 3 * 1024 * 1024;
    const text = 'word '.repeat(1024 * 1024);
    const el = dom(renderMarkdown(text));
    expect(el.querySelector('blockquote.callout-warning')?.textContent).toMatch(/too large to show here: 5 MB of text, and the view shows at most 3 MB/);
    expect(el.textContent).not.toMatch(/word word/);
    expect(renderUnsanitizedChunks(text, 1024).join('')).toBe(renderUnsanitized(text));
  });

  test('at the limit are rendered', () => {
    limits.documentChars = 20;
    expect(renderMarkdown('# A heading of twenty')).toContain('too large');
    expect(renderMarkdown('# A heading of 20 ch')).toBe('<h1>A heading of 20 ch</h1>\n');
  });
});
