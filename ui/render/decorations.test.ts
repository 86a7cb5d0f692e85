// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { highlightCode, IMAGE_BLOCKED_TITLE, IMAGE_UNAVAILABLE_TITLE, resolveLocalImages, spaceCjkLatin } from './decorations';
import { renderMarkdown } from './markdown';
import { assetUrl } from '../bridge/services';

function content(html: string): HTMLElement {
  const el = document.createElement('div');
  el.innerHTML = html;
  document.body.replaceChildren(el);
  return el;
}

describe('spaceCjkLatin', () => {
  test.each([
    ['中文English', '中文 English'],
    ['English中文', 'English 中文'],
    ['价格$5', '价格 $5'],
    ['5%折扣', '5% 折扣'],
    ['中文,English', '中文,English'],
    ['好!吗?好', '好! 吗? 好'],
    ['ok!好 why?好', 'ok! 好 why? 好'],
    ['中a中b中', '中 a 中 b 中'],
    ['句。End', '句。 End'],
    ['全角，A', '全角，A'],
    ['𠀀a', '𠀀a'],
    ['#标签@用户&', '#标签 @用户 &'],
  ])('%j → %j', (input, output) => {
    const el = content(`<p>${input}</p>`);
    spaceCjkLatin(el);
    expect(el.textContent).toBe(output);
  });

  test('code, element boundaries and marks inside code are left alone', () => {
    const el = content(
      '<p><code>中文English</code> 中文<strong>English</strong></p><pre><code>中文English</code></pre>' +
        '<pre><code>中文<mark>English</mark></code></pre>',
    );
    const before = el.innerHTML;
    spaceCjkLatin(el);
    expect(el.innerHTML).toBe(before);
  });

  test('a text node that needs no space is not rewritten', () => {
    const el = content('<p>plain English</p>');
    const node = el.querySelector('p')!.firstChild!;
    spaceCjkLatin(el);
    expect(el.querySelector('p')!.firstChild).toBe(node);
  });

  test('a fragment spaced before insertion is not changed by the pass over the document', () => {
    const template = document.createElement('template');
    template.innerHTML = '<p>中a中b中 好!吗?好</p><pre><code>中文English</code></pre>';
    const fragment = template.content;
    spaceCjkLatin(fragment);
    const el = content('');
    el.appendChild(fragment);
    const spaced = el.innerHTML;
    expect(el.querySelector('p')!.textContent).toBe('中 a 中 b 中 好! 吗? 好');
    spaceCjkLatin(el);
    expect(el.innerHTML).toBe(spaced);
  });
});

describe('resolveLocalImages', () => {
  test.each([
    ['/docs', '![x](img/a.png)', assetUrl('/docs/img/a.png')],
    ['/docs', '![x](img/../a.png)', assetUrl('/docs/a.png')],
    ['/docs', '![x](./img//b.png)', assetUrl('/docs/img/b.png')],
    ['/docs', '![x](<图 1.png>)', assetUrl('/docs/图 1.png')],
    ['/docs', '![x](https://example.com/a.png)', 'https://example.com/a.png'],
    ['/docs', '![x](httpdocs.png)', 'httpdocs.png'],
    ['/docs', '![x](data:image/png;base64,AAAA)', 'data:image/png;base64,AAAA'],
  ])('in %s, %s → %s', (dir, markdown, src) => {
    const el = content(renderMarkdown(markdown));
    resolveLocalImages(el, dir);
    expect(el.querySelector('img')!.getAttribute('src')).toBe(src);
  });

  test.each([
    ['/docs', '![x](../a.png)'],
    ['/docs', '![x](/etc/a.png)'],
    ['/docs', '![x](img/../../a.png)'],
    ['/a/b', '![x](c/../../b/d.png)'],
    ['docs', '![x](a.png)'],
    ['', '![x](a.png)'],
    [null, '![x](a.png)'],
  ])('in %j, %s is blocked', (dir, markdown) => {
    const el = content(renderMarkdown(markdown));
    resolveLocalImages(el, dir);
    const img = el.querySelector('img')!;
    expect([img.hasAttribute('src'), img.getAttribute('alt'), img.getAttribute('title')]).toEqual([false, 'x', IMAGE_BLOCKED_TITLE]);
  });

  test.each(['C:\\win\\a.png', 'c:/win/a.png'])('a drive-letter path %s is blocked', (src) => {
    // The sanitizer already drops such sources from documents; the rule still holds on its own.
    const el = content(`<img src="${src}" alt="x">`);
    resolveLocalImages(el, '/docs');
    expect(el.querySelector('img')!.hasAttribute('src')).toBe(false);
  });

  test('a blocked image without description reads "image blocked"', () => {
    const el = content(renderMarkdown('![](../secret.png)'));
    resolveLocalImages(el, '/docs');
    expect(el.querySelector('img')!.getAttribute('alt')).toBe('image blocked');
  });

  test('an image the shell refuses to serve reads as unavailable, keeping its own description', () => {
    const el = content(renderMarkdown('![](huge.png) ![chart](gone.png)'));
    resolveLocalImages(el, '/docs');
    const imgs = [...el.querySelectorAll('img')];
    for (const img of imgs) img.dispatchEvent(new Event('error'));
    expect(imgs.map((img) => [img.getAttribute('alt'), img.getAttribute('title')])).toEqual([
      ['image blocked', IMAGE_UNAVAILABLE_TITLE],
      ['chart', IMAGE_UNAVAILABLE_TITLE],
    ]);
  });

  test('invalid percent-encoding is used as written', () => {
    const el = content('<img src="a%zz.png" alt="x">');
    resolveLocalImages(el, '/docs');
    expect(el.querySelector('img')!.getAttribute('src')).toBe(assetUrl('/docs/a%zz.png'));
  });

  test('running again leaves resolved images as they are', () => {
    const el = content(renderMarkdown('![x](a.png)'));
    resolveLocalImages(el, '/docs');
    resolveLocalImages(el, '/other');
    expect(el.querySelector('img')!.getAttribute('src')).toBe(assetUrl('/docs/a.png'));
  });
});

describe('highlightCode', () => {
  const SQL = 'SELECT name FROM users WHERE id = 1;';
  const PY = 'def greet(name):\n    """Say hello."""\n    return f"Hello {name}"\n\nclass Greeter(object):\n    pass\n';

  test('labelled, unknown, unlabelled and opted-out blocks', async () => {
    const el = content(
      renderMarkdown(`\`\`\`sql\n${SQL}\n\`\`\`\n\n\`\`\`nosuchlang\n${SQL}\n\`\`\`\n\n\`\`\`\n${PY}\`\`\``) +
        `<pre class="lang-sql"><code>${SQL}</code></pre><pre><code class="nohighlight">${SQL}</code></pre>`,
    );
    await highlightCode(el);
    const codes = [...el.querySelectorAll('pre code')];
    expect(codes.map((c) => c.getAttribute('data-highlighted'))).toEqual(['yes', null, 'yes', 'yes', null]);
    expect([...codes[0].classList]).toEqual(['language-sql', 'hljs']);
    expect(codes[0].querySelector('.hljs-keyword')!.textContent).toBe('SELECT');
    expect(codes[1].innerHTML).toBe(SQL + '\n');
    expect(codes[2].classList.contains('language-python')).toBe(true);
    expect(codes[2].querySelector('.hljs-keyword')).not.toBeNull();
    expect(codes[3].classList.contains('language-sql')).toBe(true);
    // Colouring never changes the text.
    expect(codes[0].textContent).toBe(SQL + '\n');
  });

  test('an alias is coloured under its language name', async () => {
    const el = content(renderMarkdown('```js\nconst a = 1;\n```'));
    await highlightCode(el);
    expect([...el.querySelector('code')!.classList]).toEqual(['language-js', 'hljs', 'language-javascript']);
  });

  test('a block already coloured is never coloured again', async () => {
    const el = content('<pre><code class="language-sql" data-highlighted="yes"><b>kept</b></code></pre>');
    await highlightCode(el);
    expect(el.querySelector('code')!.innerHTML).toBe('<b>kept</b>');

    const twice = content(renderMarkdown('```sql\nSELECT 1;\n```'));
    await Promise.all([highlightCode(twice), highlightCode(twice)]);
    const code = twice.querySelector('code')!;
    expect(code.querySelectorAll('.hljs-keyword').length).toBe(1);
    expect(code.querySelector('span span.hljs-keyword')).toBeNull();
  });

  test('a result arriving after new HTML is dropped', async () => {
    const el = content(renderMarkdown('```sql\nSELECT 1;\n```'));
    const old = el.querySelector('code')!;
    const pending = highlightCode(el);
    el.innerHTML = renderMarkdown('```sql\nSELECT 2;\n```');
    await pending;
    expect(old.hasAttribute('data-highlighted')).toBe(false);
    expect(el.querySelector('code')!.hasAttribute('data-highlighted')).toBe(false);
    // The newer pass colours the new block.
    await highlightCode(el);
    expect(el.querySelector('code')!.getAttribute('data-highlighted')).toBe('yes');
  });

  test('a document taken out of the page is no longer coloured', async () => {
    const el = content(renderMarkdown('```sql\nSELECT 1;\n```\n\n```\nSELECT 2;\n```'));
    const pending = highlightCode(el);
    el.remove();
    await pending;
    expect([...el.querySelectorAll('pre code')].map((c) => c.hasAttribute('data-highlighted'))).toEqual([false, false]);
  });

  test('a piece is coloured as it goes in; the pass over the whole content colours only the rest', async () => {
    const el = content(renderMarkdown('```sql\nSELECT 1;\n```'));
    const piece = document.createRange().createContextualFragment(renderMarkdown('```sql\nSELECT 2;\n```\n\n```sql\nSELECT 3;\n```'));
    const counts = { piece: 0, pass: 0 };
    const early = highlightCode(el, (n) => (counts.piece = n), piece);
    el.appendChild(piece);
    await Promise.all([early, highlightCode(el, (n) => (counts.pass = n))]);
    expect(counts).toEqual({ piece: 2, pass: 1 });
    expect([...el.querySelectorAll('pre code')].map((c) => c.querySelectorAll('.hljs-keyword').length)).toEqual([1, 1, 1]);
  });

  test('content without code finishes at once', async () => {
    await expect(highlightCode(content('<p>no code</p><code>inline</code>'))).resolves.toBeUndefined();
  });
});
