// @vitest-environment jsdom
// The pipeline against published fixtures: CommonMark and GFM examples must come out as plain
// markdown-it with the same settings gives them (our rules only add footnotes, callouts and task
// items, and the sanitizer filters both sides alike); the footnote fixtures of the stock plugin
// must come out with the same structure from our own linear rule.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import markdownit from 'markdown-it';
import { renderMarkdown, renderUnsanitized, renderUnsanitizedChunksEach, RENDERER_OPTIONS } from './markdown';
import { configureLinkify } from './linkify';
import { sanitizeHtml } from './sanitize';
import { footnotes } from './footnotes';
import { callouts } from './callouts';
import { taskItems } from './tasks';
import { generateDocument } from '../../bench/render/generate';

const CORPUS = join(process.cwd(), 'tests', 'corpus', 'markdown');

interface SpecExample {
  markdown: string;
  html: string;
  example: number;
  section: string;
}

/** markdown-it's fixture format: title lines, ".", input, ".", expected HTML, ".". */
function readFixtures(file: string): { title: string; input: string; expected: string }[] {
  const lines = readFileSync(file, 'utf8').split('\n');
  const cases: { title: string; input: string; expected: string }[] = [];
  let i = 0;
  while (i < lines.length) {
    if (lines[i] !== '.') {
      i++;
      continue;
    }
    let t = i - 1;
    while (t >= 0 && lines[t].trim() === '') t--;
    const title = t >= 0 ? lines[t] : '';
    const inputEnd = lines.indexOf('.', i + 1);
    const expectedEnd = lines.indexOf('.', inputEnd + 1);
    if (inputEnd < 0 || expectedEnd < 0) break;
    cases.push({
      title,
      input: lines.slice(i + 1, inputEnd).join('\n') + '\n',
      expected: lines.slice(inputEnd + 1, expectedEnd).join('\n') + '\n',
    });
    i = expectedEnd + 1;
  }
  return cases;
}

const reference = markdownit('default', RENDERER_OPTIONS);
configureLinkify(reference);
const referenceHtml = (markdown: string) => (markdown === '' ? '' : sanitizeHtml(reference.render(markdown)));

const BLOCK = /^(?:p|h[1-6]|ul|ol|li|pre|blockquote|table|hr|div|section)$/i;

/**
 * HTML as the page shows it once parsed: the same nodes serialize the same, whichever way the
 * text was written (the renderer escapes a quote in text, the sanitizer writes it as is), and
 * white space between blocks, which does not show, is left out: where a comment stood alone,
 * the sanitizer keeps the line break after it or not, depending on what came before.
 */
function parsed(html: string): string {
  const template = document.createElement('template');
  template.innerHTML = html;
  const between = (node: Node | null) => node === null || (node.nodeType === 1 && BLOCK.test(node.nodeName));
  const walker = document.createTreeWalker(template.content, NodeFilter.SHOW_TEXT);
  const blank: Node[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!/\S/.test(n.nodeValue ?? '') && between(n.previousSibling) && between(n.nextSibling) && !/^(?:pre|code)$/i.test(n.parentNode?.nodeName ?? '')) blank.push(n);
  }
  for (const n of blank) n.parentNode?.removeChild(n);
  return template.innerHTML;
}

/** Inputs where one of our own extensions legitimately changes the result. */
const OWN_SYNTAX = /\[\^|\^\[|\[![A-Za-z]+\]|^\s*(?:[-+*]|\d+[.)])\s+\[[ xX]\] /m;

describe('CommonMark 0.31.2 examples', () => {
  const examples = JSON.parse(readFileSync(`${CORPUS}/commonmark/spec.json`, 'utf8')) as SpecExample[];
  test('the corpus is present', () => expect(examples.length).toBe(655));

  test.each(examples.filter((e) => !OWN_SYNTAX.test(e.markdown)).map((e) => [e.example, e.section, e.markdown] as const))(
    'example %i (%s)',
    (_n, _section, markdown) => {
      expect(parsed(renderMarkdown(markdown))).toBe(parsed(referenceHtml(markdown)));
    },
  );
});

describe('GFM extension examples', () => {
  const examples = (JSON.parse(readFileSync(`${CORPUS}/gfm/spec.json`, 'utf8')) as (SpecExample & { extension?: string })[]).filter(
    (e) => e.extension === 'table' || e.extension === 'strikethrough',
  );
  test.each(examples.map((e) => [e.example, e.extension, e.markdown] as const))('example %i (%s)', (_n, _ext, markdown) => {
    expect(parsed(renderMarkdown(markdown))).toBe(parsed(referenceHtml(markdown)));
  });
});

describe('markdown-it fixtures through our settings', () => {
  // The fixtures were written for langPrefix "" and without fuzzy links; cases that depend on
  // those two settings are compared against the reference renderer instead of the fixture text.
  const files = ['typographer', 'smartquotes', 'strikethrough', 'tables', 'linkify', 'commonmark_extras', 'normalize', 'fatal'];
  const fixtureRenderer = markdownit({ html: true, langPrefix: '', typographer: true, linkify: true });
  const cases = files.flatMap((f) => readFixtures(`${CORPUS}/markdown-it/${f}.txt`).map((c) => ({ file: f, ...c })));
  test('fixtures were read', () => expect(cases.length).toBeGreaterThan(150));

  test.each(cases.filter((c) => !OWN_SYNTAX.test(c.input)).map((c) => [c.file, c.title, c.input, c.expected] as const))(
    '%s: %s',
    (_file, _title, input, expected) => {
      const ours = renderUnsanitized(input);
      // A comment alone is left out of our HTML, as the sanitizer leaves it out of both.
      if (input.includes('<!--')) expect(parsed(sanitizeHtml(ours))).toBe(parsed(sanitizeHtml(reference.render(input))));
      else expect(ours).toBe(reference.render(input));
      // Where our settings give the same result as the fixture's, its expectation holds as well.
      if (fixtureRenderer.render(input) === ours) expect(ours).toBe(expected);
    },
  );
});

describe('footnote fixtures of the stock plugin', () => {
  // The stock plugin's harness appends U+FE0E to each back-link arrow before comparing.
  const withVariation = (html: string) => html.replace(/\u21a9(?!\ufe0e)/g, '\u21a9\ufe0e');
  const plain = readFixtures(`${CORPUS}/markdown-it-footnote/footnote.txt`);
  test('fixtures were read', () => expect(plain.length).toBeGreaterThan(10));

  // The fixtures were made without typographer, so our rule runs here with the fixtures' own
  // settings; the sanitized pipeline is checked against the same structure below.
  const withLinks = markdownit({ linkify: true }).use(footnotes);
  const bare = markdownit().use(footnotes);

  test.each(plain.map((c) => [c.title, c.input, c.expected] as const))('%s', (_title, input, expected) => {
    expect(withLinks.render(input)).toBe(withVariation(expected));
  });

  test.each(readFixtures(`${CORPUS}/markdown-it-footnote/footnote-prefixed.txt`).map((c) => [c.title, c.input, c.expected] as const))(
    'prefixed ids are not ours; otherwise the same: %s',
    (_title, input, expected) => {
      const unprefixed = withVariation(expected).replaceAll('-test-doc-id-', '');
      expect(bare.render(input)).toBe(unprefixed);
    },
  );

  test('sanitizing keeps every footnote id, class and link', () => {
    for (const c of plain) {
      const raw = document.createElement('div');
      raw.innerHTML = renderUnsanitized(c.input);
      const clean = document.createElement('div');
      clean.innerHTML = renderMarkdown(c.input);
      const shape = (el: Element) =>
        [...el.querySelectorAll('sup, a, li, section, ol, hr')].map((n) => [n.tagName, n.id, n.className, n.getAttribute('href')]);
      expect(shape(clean)).toEqual(shape(raw));
    }
  });
});

describe('callout and task inputs from other implementations', () => {
  const quotes = (file: string) => {
    const el = document.createElement('div');
    el.innerHTML = renderMarkdown(readFileSync(`${CORPUS}/${file}`, 'utf8'));
    return el;
  };

  test('alert documents: known kinds become callouts, an escaped or unknown marker does not', () => {
    const el = quotes('alerts/markdown-it-github-alerts.input.md');
    expect([...el.querySelectorAll('blockquote')].map((q) => q.className)).toEqual([
      'callout callout-note',
      'callout callout-tip',
      'callout callout-important',
      '',
      'callout callout-caution',
      'callout callout-note',
      '',
    ]);
    const second = quotes('alerts/python-markdown2.alerts.text');
    expect(second.querySelectorAll('.callout > .callout-title').length).toBe(5);
    // "[!CAUTION]" alone, then a blank quoted line: an empty paragraph after the title.
    const caution = second.querySelector('.callout-caution')!;
    expect([...caution.querySelectorAll('p')].map((p) => p.textContent)).toEqual([
      '',
      'Advises about risks or negative outcomes of certain actions.',
    ]);
  });

  test.each([
    ['bullet.md', [false, false, false, true]],
    ['dirty.md', [false, true]],
    ['mixed-nested.md', [false, true, false, false, true, true]],
    ['ordered.md', [true, false, true, false]],
  ] as const)('task lists %s', (file, states) => {
    const boxes = quotes(`task-lists/${file}`).querySelectorAll<HTMLInputElement>('li > input[type="checkbox"]');
    expect([...boxes].map((b) => b.checked)).toEqual(states);
    for (const b of boxes) expect(b.disabled).toBe(true);
  });
});

describe('searching word by word changes nothing that is linked', () => {
  // Same settings, with the linkifier's full test on every text.
  const unfiltered = markdownit('default', RENDERER_OPTIONS);
  unfiltered.linkify.set({ fuzzyLink: true, fuzzyEmail: true, fuzzyIP: false });
  const texts = ['links.txt', 'not_links.txt'].flatMap((f) =>
    readFileSync(`${CORPUS}/linkify-it/${f}`, 'utf8')
      .split('\n')
      .filter((l) => l.trim() !== '' && !l.startsWith('%')),
  );
  test('the linkify-it fixtures were read', () => expect(texts.length).toBeGreaterThan(150));
  test.each(texts)('%j', (text) => {
    expect(renderUnsanitized(text)).toBe(unfiltered.render(text));
  });

  test('texts of many words, links among prose and next to each other, are linked alike', () => {
    const joiners = [' and ', '\n', ' ', '\t', ' (', '. See '];
    const differing = texts
      .map((text, i) => `Before ${text}${joiners[i % joiners.length]}${texts[(i * 7 + 3) % texts.length]} after.`)
      .filter((text) => renderUnsanitized(text) !== unfiltered.render(text));
    expect(differing).toEqual([]);
    const generated = generateDocument(64 * 1024);
    const unfilteredFull = markdownit('default', RENDERER_OPTIONS).use(footnotes).use(callouts).use(taskItems);
    unfilteredFull.linkify.set({ fuzzyLink: true, fuzzyEmail: true, fuzzyIP: false });
    expect(renderUnsanitized(generated)).toBe(unfilteredFull.render(generated));
  });

  test('every ASCII character next to and inside links is treated alike by the ASCII and compiled patterns', () => {
    const shapes = [
      'www.example.com',
      'example.org/a',
      'example.org/a(b)[c]{d}?e=1#f',
      'http://x.com/p',
      "http://u.x.com:80/p?q='r'&s=\"t\"",
      'a@b.co',
      '//host.io',
      'mailto:m@n.de',
    ];
    const differing: string[] = [];
    for (let c = 0; c < 0x80; c++) {
      const ch = String.fromCharCode(c);
      for (const shape of shapes) {
        for (const text of [ch + shape, shape + ch, shape + ch + 'x', shape.replace('.', ch + '.'), shape.replace('.', '.' + ch)]) {
          if (renderUnsanitized(text) !== unfiltered.render(text)) differing.push(text);
        }
      }
    }
    expect(differing).toEqual([]);
  });
});

describe('HTML the renderer puts in without sanitizing', () => {
  // Every input of the corpus: where the renderer says the sanitizer would keep its HTML as it
  // is, the sanitizer must indeed change nothing, so that skipping it renders the same.
  const spec = (file: string) => (JSON.parse(readFileSync(`${CORPUS}/${file}`, 'utf8')) as SpecExample[]).map((e) => e.markdown);
  const fixtures = (dir: string) =>
    readdirSync(`${CORPUS}/${dir}`)
      .filter((f) => f.endsWith('.txt'))
      .flatMap((f) => readFixtures(`${CORPUS}/${dir}/${f}`).map((c) => c.input));
  const XSS = join(process.cwd(), 'tests', 'corpus', 'xss', 'payloads');
  const inputs = [
    ...spec('commonmark/spec.json'),
    ...spec('gfm/spec.json'),
    ...fixtures('markdown-it'),
    ...fixtures('markdown-it-footnote'),
    ...readdirSync(`${CORPUS}/task-lists`).map((f) => readFileSync(`${CORPUS}/task-lists/${f}`, 'utf8')),
    readFileSync(`${CORPUS}/alerts/markdown-it-github-alerts.input.md`, 'utf8'),
    ...readFileSync(`${XSS}/markdown-links.txt`, 'utf8').split('\n').filter((l) => l.trim() !== ''),
    generateDocument(32 * 1024),
  ];
  const keptOf = (text: string) => {
    const pieces: { html: string; kept: boolean }[] = [];
    renderUnsanitizedChunksEach(text, 1e9, (html, kept) => pieces.push({ html, kept }));
    return pieces;
  };

  test('the sanitizer changes nothing in what is said to be kept, and most inputs are', () => {
    let kept = 0;
    const changed: string[] = [];
    for (const text of inputs) {
      for (const piece of keptOf(text)) {
        if (!piece.kept) continue;
        kept++;
        if (parsed(piece.html) !== parsed(sanitizeHtml(piece.html))) changed.push(text);
      }
    }
    expect(changed).toEqual([]);
    expect(kept).toBeGreaterThan(inputs.length * 0.6);
  });

  test('whole documents render the same either way', () => {
    const differing = inputs.filter((text) => text !== '' && parsed(renderMarkdown(text)) !== parsed(sanitizeHtml(renderUnsanitized(text))));
    expect(differing).toEqual([]);
  });

  test.each([
    ['a block of raw HTML', '<div>x</div>'],
    ['inline raw HTML', 'a <b>b</b>'],
    ['a comment closed early, with markup after it', '<!-- a --!><img src=x onerror=alert(1)> -->\n\ntext'],
    ['a comment with markup after it', 'a <!-- b --><b>c</b>'],
    ['a link with a scheme the sanitizer drops', '[a](ssh://host)'],
    ['an autolink with such a scheme', '<irc://foo.bar:2233/baz>'],
    ['a title that reads as the end of a tag', '[a](b "c/>")'],
    ['an image description with spaces around it', '![ a ](b.png)'],
  ])('%s goes to the sanitizer', (_what, text) => {
    expect(keptOf(text).map((p) => p.kept)).toEqual([false]);
  });

  test.each([
    ['prose, a relative link and a web link', 'Some *text* with [a](docs/a.md) and [b](https://example.com/?q="x").'],
    ['comments alone, as a block and inline', '<!-- YAML\nadded: v1 -->\n\nText <!-- aside --> here.'],
    ['footnotes, a callout, a task and a table', '> [!NOTE]\n> n[^1]\n\n- [x] t\n\n| a |\n|---|\n| b |\n\n[^1]: f'],
  ])('%s is kept', (_what, text) => {
    expect(keptOf(text).map((p) => p.kept)).toEqual([true]);
  });
});
