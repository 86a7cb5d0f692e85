// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { insertAtOnce, insertion, insertPieces, ListCutter } from './insertion';
import { sanitizeHtml } from './sanitize';
import { unwrapParts } from './blocks';
import { renderUnsanitizedChunksEach } from './markdown';
import { PieceFeed } from './renderClient';

const limits = { ...insertion };
beforeEach(() => Object.assign(insertion, { chunkChars: 20, stepChars: 40, listBatch: 4, longListItems: 6, liveListItems: 12, frameBudgetMs: 0 }));
afterEach(() => Object.assign(insertion, limits));

const items = (n: number, item: (i: number) => string) => Array.from({ length: n }, (_, i) => item(i)).join('\n');

/** The content as a person sees it: elements, attributes and text, without white space between blocks. */
function shown(el: Element): string {
  const copy = el.cloneNode(true) as Element;
  // The parts the items past the live bound stand in only group them for layout.
  for (const part of copy.querySelectorAll('.long-list-part')) part.replaceWith(...part.childNodes);
  unwrapParts(copy);
  const walker = copy.ownerDocument.createTreeWalker(copy, NodeFilter.SHOW_TEXT);
  const blank: Text[] = [];
  while (walker.nextNode()) if (!/\S/.test(walker.currentNode.nodeValue ?? '')) blank.push(walker.currentNode as Text);
  for (const t of blank) t.remove();
  return copy.innerHTML;
}

function insertWhole(piece: string): Element {
  const content = document.createElement('div');
  insertAtOnce(content, sanitizeHtml(piece));
  return content;
}

async function insertInPieces(pieces: string[]): Promise<{ content: Element; additions: number[] }> {
  const content = document.createElement('div');
  content.innerHTML = '<p>stand-in</p>';
  document.body.replaceChildren(content);
  const additions: number[] = [];
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      const added = [...r.addedNodes].filter((n) => n.nodeName === 'LI').length;
      if ((r.target.nodeName === 'OL' || r.target.nodeName === 'UL') && added > 0) additions.push(added);
    }
  });
  observer.observe(content, { childList: true, subtree: true });
  await new Promise<void>((resolve) => insertPieces(content, pieces, 0, () => undefined, resolve));
  observer.disconnect();
  return { content, additions };
}

describe('a huge piece holding a long list', () => {
  const footnotes = (n: number) =>
    '<hr class="footnotes-sep">\n<section class="footnotes">\n<ol class="footnotes-list">\n' +
    items(n, (i) => `<li id="fn${i + 1}" class="footnote-item"><p>Note ${i + 1}. <a href="#fnref${i + 1}" class="footnote-backref">\u21a9\ufe0e</a></p>\n</li>`) +
    '\n</ol>\n</section>\n';

  // Each piece is inserted a batch of items at a time and must show exactly what inserting it
  // whole shows. `cut` says whether it is cut as a string; where parsing parts could differ from
  // parsing the whole, the piece is parsed whole and its items held back instead.
  test.each([
    { kind: 'footnote list', piece: footnotes(23), cut: true },
    { kind: 'empty bulleted items', piece: `<ul>\n${items(30, () => '<li></li>')}\n</ul>\n`, cut: true },
    { kind: 'after other blocks', piece: `<h1>T</h1>\n<p>Lead <em>in</em>.</p>\n<ol start="7">\n${items(17, (i) => `<li>Item ${i}</li>`)}\n</ol>\n`, cut: true },
    { kind: 'nested, counting down, a value of its own', piece: `<ul>\n<li>top\n<ol reversed>\n${items(15, (i) => (i === 9 ? '<li value="40">v</li>' : `<li>n${i}</li>`))}\n</ol>\n</li>\n</ul>\n`, cut: true },
    { kind: 'loose items, tasks, void elements', piece: `<ul>\n${items(13, (i) => `<li${i % 3 ? '' : ' class="task-list-item" style="list-style-type: none"'}><p>Para ${i}<br>x</p>\n<hr></li>`)}\n</ul>\n`, cut: true },
    { kind: 'longer than a batch, shorter than the long-list bound', piece: `<ol>\n${items(6, (i) => `<li>Item number ${i} of six</li>`)}\n</ol>\n`, cut: true },
    { kind: 'lettered', piece: `<ol type="a">\n${items(12, (i) => `<li>${i}</li>`)}\n</ol>\n`, cut: true },
    { kind: 'hostile markup in items', piece: `<ul>\n${items(12, (i) => `<li><img src="x" onerror="window.hit=${i}"><a href="javascript:alert(1)" title="a>b">j</a></li>`)}\n</ul>\n`, cut: true },
    { kind: 'a comment', piece: `<ul>\n${items(12, (i) => (i === 8 ? '<li><!-- </ul> --></li>' : `<li>${i}</li>`))}\n</ul>\n`, cut: false },
    { kind: 'items closed by the parser', piece: `<ul>\n${items(12, (i) => `<li><p>${i}`)}\n</ul>\n`, cut: false },
    { kind: 'blocks after the list', piece: `<blockquote>\n<ul>\n${items(12, (i) => `<li>${i}</li>`)}\n</ul>\n<p>After.</p>\n</blockquote>\n`, cut: false },
    { kind: 'raw text', piece: `<ul>\n${items(12, (i) => (i === 8 ? '<li><style>li::after { content: "</li>" }</style></li>' : `<li>${i}</li>`))}\n</ul>\n`, cut: false },
    { kind: 'a drawing before and in items', piece: `<blockquote class="callout"><p><svg viewBox="0 0 16 16"><path d="M8 1a7"></path><circle r="1"/></svg>Note</p></blockquote>\n<ol>\n${items(12, (i) => `<li><svg><g><path d="M${i}"/></g></svg> ${i}</li>`)}\n</ol>\n`, cut: true },
    { kind: 'foreign content', piece: `<ul>\n${items(12, (i) => (i === 8 ? '<li><svg><p>x</p></svg></li>' : `<li>${i}</li>`))}\n</ul>\n`, cut: false },
    { kind: 'a start tag written as closed', piece: `<ul>\n${items(12, (i) => (i === 8 ? '<li><div/>x</li>' : `<li>${i}</li>`))}\n</ul>\n`, cut: false },
    { kind: 'a paragraph of many references', piece: `<p>${items(14, (i) => `Point ${i}.<sup class="footnote-ref"><a href="#fn${i}" id="fnref${i}">[${i}]</a></sup>`)}</p>\n`, cut: true },
    { kind: 'a paragraph the parser ends early', piece: `<p>${items(14, (i) => (i === 9 ? '<div>block</div>' : `<em>${i}</em>`))}</p>\n`, cut: false },
    { kind: 'text among the items', piece: `<ul>\n${items(12, (i) => (i === 8 ? 'loose & <b>bold</b> text' : `<li>${i}</li>`))}\n</ul>\n`, cut: true },
  ])('$kind', async ({ piece, cut }) => {
    const cutter = new ListCutter(piece);
    while (!cutter.scan(16));
    expect(cutter.cut() !== null).toBe(cut);
    const { content, additions } = await insertInPieces([piece]);
    expect(shown(content)).toBe(shown(insertWhole(piece)));
    // Items past `liveListItems` are gathered out of the page and go in together, last.
    expect(Math.max(0, ...additions.slice(0, -1))).toBeLessThanOrEqual(insertion.listBatch);
    expect(content.querySelector('[data-held-list]')).toBeNull();
  });

  test('each batch of a long list with written markers goes in a frame of its own', async () => {
    // A generous budget would let every batch into one slice; the list would then grow by all of
    // them in one layout.
    Object.assign(insertion, { frameBudgetMs: 1000, frameTargetMs: 1000 });
    const piece = footnotes(30);
    const content = document.createElement('div');
    document.body.replaceChildren(content);
    // The slices in which the list grew, read at the end of each slice.
    const grown = new Set<number>();
    let slices = 0;
    const observer = new MutationObserver(() => undefined);
    observer.observe(content, { childList: true, subtree: true });
    const onSlice = () => {
      if (observer.takeRecords().some((r) => r.target.nodeName === 'OL' && r.addedNodes.length > 0)) grown.add(slices);
      slices++;
    };
    await new Promise<void>((resolve) => insertPieces(content, [piece], 0, onSlice, resolve));
    observer.disconnect();
    expect(shown(content)).toBe(shown(insertWhole(piece)));
    // The list grows in as many slices as it has batches after its first items.
    expect(grown.size).toBeGreaterThanOrEqual(Math.ceil((30 - insertion.listBatch) / insertion.listBatch));
  });

  test('a list of few but long items goes in a step of about `stepChars` at a time', async () => {
    // Fewer items than a batch, but far longer than a step: cut by length, not only by count.
    Object.assign(insertion, { listBatch: 100, longListItems: 10, liveListItems: 1000, stepChars: 250 });
    const piece = footnotes(30);
    const cutter = new ListCutter(piece);
    while (!cutter.scan(64));
    const cut = cutter.cut()!;
    expect(Math.max(...cut.batches.map((b) => b.length))).toBeLessThan(2 * insertion.stepChars);
    expect(cut.headItems + cut.counts.reduce((a, b) => a + b, 0)).toBe(30);
    const { content, additions } = await insertInPieces([piece]);
    expect(shown(content)).toBe(shown(insertWhole(piece)));
    expect(additions.length).toBeGreaterThan(5);
    expect(Math.max(...additions)).toBeLessThanOrEqual(3);
  });

  test('a long list held whole, with blocks after it, grows by parts past the live bound', async () => {
    // 56 items held in 14 batches: two go into the list, the other twelve in parts, three at a time.
    const piece = `<h1>T</h1>\n<ul>\n${items(60, (i) => `<li>${i}</li>`)}\n</ul>\n<p>After.</p>\n`;
    const cutter = new ListCutter(piece);
    while (!cutter.scan(16));
    expect(cutter.cut()).toBeNull();
    const content = document.createElement('div');
    document.body.replaceChildren(content);
    let growths = 0;
    const observer = new MutationObserver((records) => (growths += records.filter((r) => r.target.nodeName === 'UL' && r.addedNodes.length > 0).length));
    observer.observe(content, { childList: true, subtree: true });
    await new Promise<void>((resolve) => insertPieces(content, [piece], 0, () => undefined, resolve));
    observer.disconnect();
    expect(shown(content)).toBe(shown(insertWhole(piece)));
    expect(growths).toBe(6);
  });

  test('pieces around the huge one keep their order, and the stand-in stays until the first goes in', async () => {
    const list = `<ul>\n${items(20, (i) => `<li>${i}</li>`)}\n</ul>\n`;
    const pieces = ['<p>One.</p>\n', list, '<p>Three.</p>\n'];
    const { content } = await insertInPieces(pieces);
    expect(shown(content)).toBe(shown(insertWhole(pieces.join(''))));
    const lead = document.createElement('div');
    lead.innerHTML = '<p>stand-in</p>';
    let shownBefore = '';
    await new Promise<void>((resolve) => {
      insertPieces(lead, [list], 0, () => (shownBefore ||= lead.textContent ?? ''), resolve);
    });
    // The first slice only read the huge piece (budget 0): the stand-in was still there.
    expect(shownBefore).toBe('stand-in');
    expect(lead.querySelectorAll('li').length).toBe(20);
  });
});

describe('pieces of plain blocks', () => {
  // Each growth of the content element makes WebKit visit all its blocks again: plain pieces
  // are gathered out of the page and go in together, in the order they came, and every block
  // is seen once by the piece hook (which starts its colouring) as it goes in.
  test.each([
    { kind: 'gathered past the stand-in', gather: 200, pieces: 12, firstChars: 0 },
    { kind: 'the opening covering several pieces', gather: 200, pieces: 12, firstChars: 150 },
    { kind: 'more than the target in one piece', gather: 10, pieces: 5, firstChars: 0 },
  ])('$kind', async ({ gather, pieces: count, firstChars }) => {
    Object.assign(insertion, { gatherChars: gather });
    const pieces = Array.from({ length: count }, (_, i) => `<h2>Part ${i}</h2>\n<pre><code>code ${i}</code></pre>\n<p>Text ${i}.</p>\n`);
    const content = document.createElement('div');
    content.innerHTML = '<p>stand-in</p>';
    document.body.replaceChildren(content);
    let growths = 0;
    const observer = new MutationObserver((records) => (growths += records.filter((r) => r.target === content && r.addedNodes.length > 0).length));
    observer.observe(content, { childList: true });
    const seen: string[] = [];
    let firstShown = '';
    await new Promise<void>((resolve) =>
      insertPieces(content, pieces, firstChars, () => (firstShown ||= content.textContent ?? ''), resolve, (fragment) => {
        for (const code of fragment.querySelectorAll('pre code')) seen.push(code.textContent ?? '');
      }),
    );
    observer.disconnect();
    expect(shown(content)).toBe(shown(insertWhole(pieces.join(''))));
    expect(seen).toEqual(pieces.map((_, i) => `code ${i}`));
    // The first piece goes in alone, then as many as make up the target each time.
    const perGrowth = Math.floor(gather / pieces[0]!.length) + 1;
    expect(growths).toBeLessThanOrEqual(1 + Math.ceil(count / perGrowth));
    // The first slice shows at least what the stand-in covered, and replaced it.
    expect(firstShown).not.toContain('stand-in');
    expect((firstShown.match(/Part/g) ?? []).length).toBeGreaterThanOrEqual(Math.max(1, Math.ceil(firstChars / pieces[0]!.length)));
  });
});

describe('pieces the sanitizer would keep as they are', () => {
  test('go in parsed only, cut, held or whole, and show what sanitized pieces show', async () => {
    Object.assign(insertion, { chunkChars: 200, stepChars: 300 });
    const text = [
      '# Title\n\nProse with [a link](docs/a.md) and a note.[^1]\n',
      Array.from({ length: 40 }, (_, i) => `- item ${i} with *emphasis*`).join('\n') + '\n',
      '> [!TIP]\n> A callout.\n\n- [x] done\n',
      Array.from({ length: 30 }, (_, i) => `[^${i + 1}]: Note ${i + 1}.`).join('\n') + '\n',
      Array.from({ length: 29 }, (_, i) => `Cites.[^${i + 2}]`).join('\n\n') + '\n',
    ].join('\n');
    const pieces: { html: string; kept: boolean }[] = [];
    renderUnsanitizedChunksEach(text, 100, (html, kept) => pieces.push({ html, kept }));
    expect(pieces.length).toBeGreaterThan(3);
    expect(pieces.every((p) => p.kept)).toBe(true);
    const insert = async (kept: boolean) => {
      const content = document.createElement('div');
      document.body.replaceChildren(content);
      const feed = new PieceFeed();
      for (const p of pieces) feed.push(p.html, kept);
      feed.end();
      await new Promise<void>((resolve) => insertPieces(content, feed, 0, () => undefined, resolve));
      return shown(content);
    };
    const sanitized = await insert(false);
    expect(sanitized).toContain('footnote-item');
    expect(await insert(true)).toBe(sanitized);
  });
});
