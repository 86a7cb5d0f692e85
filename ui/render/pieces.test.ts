// @vitest-environment jsdom
// Long documents are rendered in pieces off the UI thread and sanitized piece by piece: the
// pieces must add up to exactly the whole document's HTML, and inserting them one by one must
// give the same DOM as inserting the whole.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { openingOf, renderUnsanitized, renderUnsanitizedChunks } from './markdown';
import { sanitizeHtml, sanitizeToFragment } from './sanitize';
import { limits } from './bounds';
import { insertPieces } from './insertion';
import { unwrapParts } from './blocks';
import { PieceFeed } from './renderClient';
import { generateDocument } from '../../bench/render/generate';

const CORPUS = join(process.cwd(), 'tests', 'corpus', 'markdown');
const examples = (JSON.parse(readFileSync(`${CORPUS}/commonmark/spec.json`, 'utf8')) as { markdown: string }[]).map((e) => e.markdown);
const footnoteFixtures = readFileSync(`${CORPUS}/markdown-it-footnote/footnote.txt`, 'utf8');

// Whitespace between blocks may differ where a piece held only a comment, which the sanitizer
// drops; it does not show.
const blocks = (html: string) => html.replace(/>\s+</g, '><');
function domOfPieces(pieces: string[]): string {
  const el = document.createElement('div');
  for (const piece of pieces) el.appendChild(sanitizeToFragment(piece));
  return blocks(el.innerHTML);
}
function domOfWhole(html: string): string {
  const el = document.createElement('div');
  el.innerHTML = sanitizeHtml(html);
  return blocks(el.innerHTML);
}

describe('rendering in pieces', () => {
  test('every CommonMark example, cut wherever a cut is allowed, joins to the whole render', () => {
    const differing = examples.filter((md) => renderUnsanitizedChunks(md, 1).join('') !== renderUnsanitized(md));
    expect(differing).toEqual([]);
  });

  test.each([
    // Examples with raw HTML leave elements open, which would keep the rest in one piece.
    ['the CommonMark examples without raw HTML as one document', examples.filter((md) => !md.includes('<')).join('\n\n'), 200],
    ['the footnote fixtures as one document', footnoteFixtures, 200],
    ['a generated document with every construct', generateDocument(200 * 1024), 2000],
  ])('%s: pieces join to the whole render and insert to the same DOM', (_name, text, chunkChars) => {
    const pieces = renderUnsanitizedChunks(text, chunkChars);
    expect(pieces.length).toBeGreaterThan(5);
    const whole = renderUnsanitized(text);
    expect(pieces.join('')).toBe(whole);
    expect(domOfPieces(pieces)).toBe(domOfWhole(whole));
  });

  // The text of each piece is parsed only when that piece is reached, and the footnote list is
  // put together from definitions gathered piece by piece: cut after every block, notes and
  // definitions wherever they stand must come out as in the whole render.
  test.each([
    ['a note written in place with quotes, a plain-text link and a sign', 'One.^["Quoted" at www.example.com (c)]\n\nTwo.\n\nThree.'],
    ['a definition before its reference, one after, one unused', '[^a]: First *note*.\n\nSee[^a] and[^b].\n\n[^b]: "Second" -- note.\n\n[^c]: Unused.\n\nEnd.'],
    ['a definition inside a quote and a list', '> Quote.[^q]\n>\n> [^q]: In the quote.\n\n- Item[^l]\n\n  [^l]: In the item.\n\nAfter.'],
    ['a definition that refers to another and repeated references', 'A[^x] B[^x] C^[inline [^y]]\n\n[^x]: Refers to[^y].\n\n[^y]: Last.\n\nTail.'],
    ['task items, callouts and escapes between definitions', '- [ ] open[^t]\n- [x] done\n\n[^t]: Task note.\n\n> [!NOTE]\n> Callout \\*not emphasis\\*.\n\nEnd...'],
    ['only definitions, none referenced', '[^a]: One.\n\n[^b]: Two.'],
  ])('%s: cut after every block, joins to the whole render', (_name, text) => {
    const pieces = renderUnsanitizedChunks(text, 1);
    expect(pieces.join('')).toBe(renderUnsanitized(text));
  });

  test('raw HTML left open keeps the following blocks in its piece until it closes', () => {
    const text = ['<div class="box">', '', 'Inside one.', '', 'Inside two.', '', '</div>', '', 'After.', '', '<!-- <section> -->', '', 'Last.'].join('\n');
    const pieces = renderUnsanitizedChunks(text, 1);
    expect(pieces[0]).toContain('Inside two.');
    expect(pieces[0]).toContain('</div>');
    // The comment does not open the element named in it; alone, it is left out.
    expect(pieces.slice(1).map((p) => p.trim())).toEqual(['<p>After.</p>', '', '<p>Last.</p>']);
    expect(domOfPieces(pieces)).toBe(domOfWhole(pieces.join('')));
  });

  test('an empty text has no pieces', () => expect(renderUnsanitizedChunks('', 10)).toEqual([]));
});

describe('the opening of a long document', () => {
  const para = (n: number) => `Paragraph ${n} ${'word '.repeat(10)}`;
  const body = Array.from({ length: 40 }, (_, i) => para(i)).join('\n\n');

  test.each([
    ['a short text is whole', 'Short.\n\nText.', 1000, 'Short.\n\nText.'],
    ['cut at the first blank line past the size', body, 200, body.slice(0, body.indexOf('\n\n', 200) + 1)],
    ['never inside fenced code', 'Intro.\n\n```\nline\n\nmore\n```\n\nAfter.\n\nEnd.', 8, 'Intro.\n\n```\nline\n\nmore\n```\n'],
    ['ends before a line that would carry it past four times the size', `Intro.\n${'x'.repeat(100)}\n\nEnd.`, 10, 'Intro.\n'],
    ['a first line that long is cut', `${'word '.repeat(20)}\n\nEnd.`, 10, 'word '.repeat(8)],
    ['never between the halves of a surrogate pair', `a${'\u{1f600}'.repeat(30)}`, 5, `a${'\u{1f600}'.repeat(9)}`],
  ])('%s', (_name, text, chars, expected) => {
    expect(openingOf(text, chars)).toBe(expected);
  });

  test('a first line too long to format stays preformatted, as in the whole document', () => {
    const text = `${'a'.repeat(limits.lineChars * 3)}\n\nEnd.`;
    const opening = openingOf(text, 100);
    expect(opening.length).toBe(limits.lineChars + 1);
    expect(renderUnsanitized(opening)).toMatch(/^<pre class="long-line"/);
    expect(renderUnsanitized(text)).toMatch(/^<pre class="long-line"/);
  });

  test('counts the definitions it brings along towards its size, and still brings each one', () => {
    const refs = Array.from({ length: 400 }, (_, i) => `Point ${i}.[^${i}]`).join('\n');
    const defs = Array.from({ length: 400 }, (_, i) => `[^${i}]: Note ${i}.`).join('\n');
    const opening = openingOf(`${refs}\n\n${defs}\n`, 200);
    expect(opening.length).toBeGreaterThan(600);
    expect(opening.length).toBeLessThanOrEqual(4 * 200 + 2);
    const html = renderUnsanitized(opening);
    expect(html).not.toContain('[^');
    expect(html.match(/class="footnote-ref"/g)?.length).toBe(opening.match(/^Point /gm)?.length);
  });

  test('brings of repeated definitions the first and the last, and none longer than itself', () => {
    const text = `See [a] and [b].\n\n${body}\n\n[a]: /first\n[a]: /middle\n[a]: /last\n[b]: /${'x'.repeat(1000)}\n`;
    const opening = openingOf(text, 100);
    expect(opening).toContain('[a]: /first');
    expect(opening).toContain('[a]: /last');
    expect(opening).not.toContain('[a]: /middle');
    expect(opening).not.toContain('[b]:');
  });

  test('brings along the definitions it refers to, and only those', () => {
    const text = `See [the site][site] and a note.[^a]\n\n${body}\n\n[site]: https://example.com\n[other]: https://example.org\n\n[^a]: The note.\n[^b]: Another.\n`;
    const opening = openingOf(text, 10);
    expect(opening.startsWith('See [the site][site] and a note.[^a]\n')).toBe(true);
    expect(opening).toContain('[site]: https://example.com');
    expect(opening).toContain('[^a]: The note.');
    expect(opening).not.toContain('[other]');
    expect(opening).not.toContain('[^b]');
    expect(renderUnsanitized(opening)).toContain('<a href="https://example.com">the site</a>');
  });
});

describe('inserting pieces as they arrive', () => {
  const frames = () => new Promise((resolve) => setTimeout(resolve, 60));
  // The blocks as they read once the parts that group them are taken away.
  const shownHtml = (el: Element) => {
    const copy = el.cloneNode(true) as Element;
    unwrapParts(copy);
    return copy.innerHTML;
  };

  test('the stand-in stays until the first piece, later pieces go in sanitized and in order, done once the feed ends', async () => {
    const content = document.createElement('div');
    content.innerHTML = '<p>stand-in</p>';
    const feed = new PieceFeed();
    let done = 0;
    insertPieces(content, feed, 0, () => {}, () => done++);
    await frames();
    expect(shownHtml(content)).toBe('<p>stand-in</p>');
    feed.push('<p>one</p>');
    await frames();
    expect(shownHtml(content)).toBe('<p>one</p>');
    feed.push('<p>two</p>');
    feed.push('<p>three <img src="x.png" onerror="alert(1)"></p>');
    await frames();
    expect(shownHtml(content)).toBe('<p>one</p><p>two</p><p>three <img src="x.png"></p>');
    expect(done).toBe(0);
    feed.end();
    await frames();
    expect(done).toBe(1);
  });

  test('an abandoned insertion takes no further pieces', async () => {
    const content = document.createElement('div');
    const feed = new PieceFeed();
    feed.push('<p>one</p>');
    let done = 0;
    const abandon = insertPieces(content, feed, 0, () => {}, () => done++);
    await frames();
    abandon();
    feed.push('<p>two</p>');
    feed.end();
    await frames();
    expect(shownHtml(content)).toBe('<p>one</p>');
    expect(done).toBe(0);
  });
});
