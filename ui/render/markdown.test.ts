// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { renderMarkdown } from './markdown';

/** Parses rendered HTML into a detached element for structural checks. */
function dom(markdown: string): HTMLElement {
  const el = document.createElement('div');
  el.innerHTML = renderMarkdown(markdown);
  return el;
}

const BACK = '\u21a9\ufe0e';

describe('output contract', () => {
  test('an empty text gives the empty string', () => {
    expect(renderMarkdown('')).toBe('');
  });

  test.each([
    ['# Title\n\nSetext\n===', '<h1>Title</h1>\n<h1>Setext</h1>\n'],
    ['a  \nb\\\nc\nd', '<p>a<br>\nb<br>\nc\nd</p>\n'],
    ['```js extra words\nlet a;\n```', '<pre><code class="language-js">let a;\n</code></pre>\n'],
    ['```\nplain\n```\n\n    indented', '<pre><code>plain\n</code></pre>\n<pre><code>indented\n</code></pre>\n'],
    ['`x` *em* **strong** ~~gone~~', '<p><code>x</code> <em>em</em> <strong>strong</strong> <s>gone</s></p>\n'],
    [
      '| a | b | c | d |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |',
      '<table>\n<thead>\n<tr>\n<th style="text-align:left">a</th>\n<th style="text-align:center">b</th>\n' +
        '<th style="text-align:right">c</th>\n<th>d</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n' +
        '<td style="text-align:left">1</td>\n<td style="text-align:center">2</td>\n' +
        '<td style="text-align:right">3</td>\n<td>4</td>\n</tr>\n</tbody>\n</table>\n',
    ],
    ['[t](/u "tip") ![pic *x*](/i.png "cap")', '<p><a href="/u" title="tip">t</a> <img src="/i.png" alt="pic x" title="cap"></p>\n'],
    ['[sp](<a b>)', '<p><a href="a%20b">sp</a></p>\n'],
    ['3. x\n4. y', '<ol start="3">\n<li>x</li>\n<li>y</li>\n</ol>\n'],
    ['> q\n\n---', '<blockquote>\n<p>q</p>\n</blockquote>\n<hr>\n'],
  ])('%j', (markdown, html) => {
    expect(renderMarkdown(markdown)).toBe(html);
  });

  test('headings carry no id, so a link to a heading name scrolls nowhere', () => {
    const el = dom('## Some heading\n\n[go](#some-heading)');
    expect(el.querySelector('h2')!.attributes.length).toBe(0);
    expect(el.querySelector('[id]')).toBeNull();
  });

  test('links never get a target', () => {
    expect(renderMarkdown('<a href="https://x.org" target="_blank">x</a> https://y.org')).not.toContain('target');
  });

  test('nesting deeper than 100 levels is dropped or shown as text, never a crash', () => {
    const quotes = '>'.repeat(150) + ' deep';
    expect(dom(quotes).querySelectorAll('blockquote').length).toBeLessThanOrEqual(100);
    const emphasis = '*a '.repeat(150) + 'b' + ' c*'.repeat(150);
    expect(() => renderMarkdown(emphasis)).not.toThrow();
  });

  test('the same text always gives the same HTML, and nothing survives between calls', () => {
    const doc = 'x[^a]\n\n[^a]: one';
    const first = renderMarkdown(doc);
    renderMarkdown('y[^b] z[^c]\n\n[^b]: b\n[^c]: c');
    expect(renderMarkdown(doc)).toBe(first);
    expect(renderMarkdown('[^b]')).toBe('<p>[^b]</p>\n');
  });
});

describe('footnotes', () => {
  test('numbering by first reference, repeated references and back links', () => {
    const html = renderMarkdown('A[^second] B[^first] C[^second]\n\n[^first]: One.\n[^second]: Two.');
    expect(html).toBe(
      '<p>A<sup class="footnote-ref"><a href="#fn1" id="fnref1">[1]</a></sup>' +
        ' B<sup class="footnote-ref"><a href="#fn2" id="fnref2">[2]</a></sup>' +
        ' C<sup class="footnote-ref"><a href="#fn1" id="fnref1:1">[1:1]</a></sup></p>\n' +
        '<hr class="footnotes-sep">\n<section class="footnotes">\n<ol class="footnotes-list">\n' +
        `<li id="fn1" class="footnote-item"><p>Two. <a href="#fnref1" class="footnote-backref">${BACK}</a>` +
        ` <a href="#fnref1:1" class="footnote-backref">${BACK}</a></p>\n</li>\n` +
        `<li id="fn2" class="footnote-item"><p>One. <a href="#fnref2" class="footnote-backref">${BACK}</a></p>\n</li>\n` +
        '</ol>\n</section>\n',
    );
  });

  test('inline notes are numbered at their place among references', () => {
    const el = dom('a^[inline *note*] b[^x]\n\n[^x]: defined');
    const items = el.querySelectorAll('li.footnote-item');
    expect([...items].map((li) => [li.id, li.querySelector('p')!.innerHTML])).toEqual([
      ['fn1', `inline <em>note</em> <a href="#fnref1" class="footnote-backref">${BACK}</a>`],
      ['fn2', `defined <a href="#fnref2" class="footnote-backref">${BACK}</a>`],
    ]);
  });

  test('undefined references stay literal, unreferenced definitions are dropped', () => {
    expect(renderMarkdown('[^a] and [^b c]')).toBe('<p>[^a] and [^b c]</p>\n');
    expect(renderMarkdown('text\n\n[^b]: never used')).toBe('<p>text</p>\n');
  });

  test('a footnote ending with a non-paragraph block gets its back link after that block', () => {
    const el = dom('x[^c]\n\n[^c]: intro\n\n        code');
    const item = el.querySelector('#fn1')!;
    expect(item.lastElementChild!.className).toBe('footnote-backref');
    expect(item.querySelector('pre')).not.toBeNull();
  });

  test('multi-block definitions keep their continuation lines', () => {
    const el = dom('x[^n]\n\n[^n]: first\n\n    second\n\nafter');
    expect(el.querySelectorAll('#fn1 p').length).toBe(2);
    // The unindented paragraph is not part of the note and stays before the list.
    expect(el.querySelector('section.footnotes')!.previousElementSibling!.className).toBe('footnotes-sep');
    expect(el.children[1].textContent).toBe('after');
  });
});

describe('callouts', () => {
  const kinds = [
    ['NOTE', 'callout-note', 'Note'],
    ['tip', 'callout-tip', 'Tip'],
    ['Important', 'callout-important', 'Important'],
    ['WARNING', 'callout-warning', 'Warning'],
    ['caution', 'callout-caution', 'Caution'],
  ] as const;

  test.each(kinds)('[!%s] gives its classes, icon and label', (word, cls, label) => {
    const el = dom(`> [!${word}]\n> Useful information.`);
    const quote = el.querySelector('blockquote')!;
    expect([...quote.classList]).toEqual(['callout', cls]);
    const title = quote.firstElementChild!;
    expect(title.className).toBe('callout-title');
    const svg = title.querySelector('svg')!;
    expect([svg.getAttribute('viewBox'), svg.getAttribute('fill'), svg.getAttribute('width')]).toEqual([
      '0 0 16 16',
      'currentColor',
      '16',
    ]);
    expect(svg.querySelectorAll('path').length).toBe(1);
    expect(title.querySelector('span')!.textContent).toBe(label);
    const paragraphs = quote.querySelectorAll('p');
    expect(paragraphs.length).toBe(1);
    expect(paragraphs[0].textContent).toBe('Useful information.');
  });

  test.each([
    ['> [!tip] Remember', 'Remember'],
    ['> [!tip]\t  Remember  this', 'Remember  this'],
    ['> [!tip]   \n> Remember', 'Remember'],
  ])('text after the marker starts the first paragraph without the spaces between: %j', (markdown, text) => {
    const quote = dom(markdown).querySelector('blockquote')!;
    expect(quote.classList.contains('callout-tip')).toBe(true);
    expect(quote.querySelector('p')!.textContent).toBe(text);
  });

  test('a marker alone followed by a blank quoted line leaves an empty first paragraph', () => {
    const quote = dom('> [!NOTE]\n>\n> Text').querySelector('blockquote')!;
    expect([...quote.children].map((c) => [c.tagName, c.className, c.textContent])).toEqual([
      ['DIV', 'callout-title', 'Note'],
      ['P', '', ''],
      ['P', '', 'Text'],
    ]);
  });

  test.each(['> [!DANGER] x', '> Note: [!NOTE]', '>  text\n> [!NOTE]', '> `[!NOTE]`', '>\n> - a\n> [!NOTE]'])(
    'near miss %j stays a plain blockquote',
    (markdown) => {
      const quote = dom(markdown).querySelector('blockquote')!;
      expect(quote.className).toBe('');
      expect(quote.querySelector('.callout-title')).toBeNull();
    },
  );

  test('a nested marker makes the outer blockquote the callout', () => {
    const el = dom('> > [!WARNING]\n> > careful');
    const [outer, inner] = el.querySelectorAll('blockquote');
    expect(outer.className).toBe('callout callout-warning');
    expect(inner.className).toBe('');
    expect(inner.firstElementChild!.className).toBe('callout-title');
    expect(inner.querySelector('p')!.textContent).toBe('careful');
  });

  test('a heading can carry the marker; without a paragraph there is no title', () => {
    const quote = dom('> ## [!NOTE] Heads up').querySelector('blockquote')!;
    expect(quote.className).toBe('callout callout-note');
    expect(quote.querySelector('h2')!.textContent).toBe('Heads up');
    expect(quote.querySelector('.callout-title')).toBeNull();
    const withParagraph = dom('> ## [!NOTE]\n> body').querySelector('blockquote')!;
    expect([...withParagraph.children].map((c) => c.tagName)).toEqual(['H2', 'DIV', 'P']);
  });

  test('the title stands before the first paragraph at any depth', () => {
    const quote = dom('> # [!TIP] head\n> - item one\n>\n>   more').querySelector('blockquote')!;
    const title = quote.querySelector('.callout-title')!;
    expect(title.parentElement!.tagName).toBe('LI');
    expect(title.nextElementSibling!.tagName).toBe('P');
  });

  test('many callouts in one document each get exactly one title', () => {
    const doc = Array.from({ length: 50 }, (_, i) => `> [!NOTE]\n> n${i}`).join('\n\n');
    const el = dom(doc);
    expect(el.querySelectorAll('.callout').length).toBe(50);
    expect(el.querySelectorAll('.callout-title').length).toBe(50);
    expect(el.querySelectorAll('.callout > .callout-title + p').length).toBe(50);
  });
});

describe('task items', () => {
  const TASK = 'list-style:none;margin-left:-1.4em';

  test('open and done items get disabled check boxes and lose the marker', () => {
    const items = dom('- [ ] buy milk\n- [x] walk\n- [X] done').querySelectorAll('li');
    expect(
      [...items].map((li) => {
        const box = li.firstChild as HTMLInputElement;
        return [li.getAttribute('style'), box.type, box.disabled, box.checked, li.textContent];
      }),
    ).toEqual([
      [TASK, 'checkbox', true, false, ' buy milk'],
      [TASK, 'checkbox', true, true, ' walk'],
      [TASK, 'checkbox', true, true, ' done'],
    ]);
  });

  test.each(['- [ ]', '- []  x', '- [ ]\tx', '- [y] x', '- [  ] x', '- x [ ] y', '- `[ ] x`'])(
    'near miss %j stays a plain item',
    (markdown) => {
      const li = dom(markdown).querySelector('li')!;
      expect(li.hasAttribute('style')).toBe(false);
      expect(li.querySelector('input')).toBeNull();
    },
  );

  test('ordered and loose lists, with the box inside the item text', () => {
    const el = dom('1. [x] first\n\n2. [ ] second *em*');
    const boxes = el.querySelectorAll('ol > li > p > input[type="checkbox"]');
    expect(boxes.length).toBe(2);
    expect(el.querySelectorAll('li p')[1].innerHTML).toBe('<input type="checkbox" disabled=""> second <em>em</em>');
  });
});

describe('typographic replacements', () => {
  test.each([
    ['(c) 2024 -- a...b', '© 2024 – a…b'],
    ['(C) (r) (TM) +-', '© ® ™ ±'],
    ['wait?.... no!.. ok.. ', 'wait?.. no!.. ok…'],
    ['what??????? yes!!!!!', 'what??? yes!!!'],
    ['a,,, b', 'a, b'],
    ['x---y ----', 'x—y ----'],
    ['a -- b, a--b, --x', 'a – b, a–b, --x'],
    ['"double" \'single\' it\'s', '“double” ‘single’ it’s'],
  ])('%j', (markdown, text) => {
    expect(dom(markdown).textContent).toBe(text + '\n');
  });

  test('code and plain-text links are left alone', () => {
    const el = dom('`(c) -- "q"` https://example.com/(c)--x...');
    expect(el.querySelector('code')!.textContent).toBe('(c) -- "q"');
    expect(el.querySelector('a')!.textContent).toBe('https://example.com/(c)--x');
    expect(el.textContent!.endsWith('…\n')).toBe(true);
  });
});

describe('plain-text links', () => {
  test.each([
    ['see http://a.org/x?y=1.', 'http://a.org/x?y=1', 'http://a.org/x?y=1'],
    ['ftp://files.example.com/f', 'ftp://files.example.com/f', 'ftp://files.example.com/f'],
    ['go //example.com/p now', '//example.com/p', '//example.com/p'],
    ['write mailto:me@example.com', 'mailto:me@example.com', 'mailto:me@example.com'],
    ['write me@example.com', 'mailto:me@example.com', 'me@example.com'],
    ['visit www.example.com today', 'http://www.example.com', 'www.example.com'],
    ['visit example.org today', 'http://example.org', 'example.org'],
  ])('%j links %s', (markdown, href, text) => {
    const a = dom(markdown).querySelector('a')!;
    expect([a.getAttribute('href'), a.textContent]).toEqual([href, text]);
  });

  test.each(['192.168.0.1', 'version 1.2.3', '`http://in.code`', 'file.unknowntld', 'end of sentence. Next one'])(
    '%j is not linked',
    (markdown) => {
      expect(dom(markdown).querySelector('a')).toBeNull();
    },
  );

  test('text inside an existing link is not linked again', () => {
    const el = dom('[see www.example.com](https://other.org)');
    expect(el.querySelectorAll('a').length).toBe(1);
    expect(el.querySelector('a')!.getAttribute('href')).toBe('https://other.org');
  });
});

describe('link and image schemes', () => {
  test.each([
    '[x](javascript:alert(1))',
    '[x](JAVASCRIPT:alert(1))',
    '[x](vbscript:msgbox(1))',
    '[x](file:///etc/passwd)',
    '[x](data:text/html;base64,PHNjcmlwdD4=)',
    '![x](javascript:alert(1))',
    '![x](data:image/svg+xml;base64,PHN2Zz4=)',
    '<javascript:alert(1)>',
  ])('%j stays text', (markdown) => {
    const el = dom(markdown);
    expect(el.querySelector('a, img')).toBeNull();
    expect(el.textContent!.trim()).toBe(markdown);
  });

  test.each(['gif', 'png', 'jpeg', 'webp'])('a data:image/%s image is kept', (type) => {
    const src = `data:image/${type};base64,AAAA`;
    expect(dom(`![x](${src})`).querySelector('img')!.getAttribute('src')).toBe(src);
  });

  test.each([
    ['[a](https://x.org)', 'https://x.org'],
    ['[a](mailto:a@b.c)', 'mailto:a@b.c'],
    ['[a](rel/page.md)', 'rel/page.md'],
    ['[a](#fn1)', '#fn1'],
  ])('%j keeps its address', (markdown, href) => {
    expect(dom(markdown).querySelector('a')!.getAttribute('href')).toBe(href);
  });
});

describe('raw HTML', () => {
  test('scripts, handlers and javascript: links written in the document do not survive', () => {
    const el = dom('<script>alert(1)</script>\n\n<p onclick="alert(1)">p</p> <a href="javascript:alert(1)">a</a>');
    expect(el.querySelector('script')).toBeNull();
    expect(el.querySelector('[onclick]')).toBeNull();
    expect(el.querySelector('a')!.hasAttribute('href')).toBe(false);
  });

  test('harmless markup passes, forms lose the element but keep their contents', () => {
    const el = dom('<details><summary>s</summary><kbd>K</kbd></details>\n\n<form action="https://x.org"><button>go</button></form>');
    expect(el.querySelector('details kbd')!.textContent).toBe('K');
    expect(el.querySelector('form')).toBeNull();
    expect(el.querySelector('button')!.textContent).toBe('go');
  });
});
