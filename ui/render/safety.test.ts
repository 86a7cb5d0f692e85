// @vitest-environment jsdom
// Every known XSS vector, written into a document, must come out of the pipeline without
// anything that runs code, loads an active document or takes the window elsewhere.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { renderMarkdown } from './markdown';

const CORPUS = join(process.cwd(), 'tests', 'corpus');
const XSS = `${CORPUS}/xss`;

const FORBIDDEN_ELEMENTS = ['script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'form', 'base', 'meta', 'link'];
const URL_ATTRIBUTES = new Set(['href', 'xlink:href', 'src', 'action', 'formaction', 'data', 'poster', 'background', 'srcdoc', 'codebase', 'lowsrc', 'dynsrc']);
// Browsers ignore control characters and white space inside a scheme ("java\tscript:").
const ACTIVE_SCHEME = /^(?:javascript|vbscript|livescript):/i;
const NAVIGATING = new Set(['a', 'area', 'form', 'button', 'input', 'iframe', 'object', 'embed']);
const DATA_IN_LINK = /^data:(?!image\/(?:gif|png|jpeg|webp);)/i;

/** Everything unsafe in a piece of HTML, as readable strings. */
function unsafeIn(html: string): string[] {
  const template = document.createElement('template');
  template.innerHTML = html;
  const problems: string[] = [];
  for (const el of template.content.querySelectorAll('*')) {
    const tag = el.localName.toLowerCase();
    if (FORBIDDEN_ELEMENTS.includes(tag)) problems.push(`<${tag}>`);
    for (const attr of el.attributes) {
      const name = attr.name.toLowerCase();
      const value = attr.value.replace(/[\u0000-\u0020\u007f-\u009f]/g, '');
      if (name.startsWith('on')) problems.push(`${tag}[${name}]`);
      if (name === 'form' || name === 'formaction' || name === 'target') problems.push(`${tag}[${name}]`);
      if (!URL_ATTRIBUTES.has(name)) continue;
      if (ACTIVE_SCHEME.test(value)) problems.push(`${tag}[${name}=${attr.value}]`);
      // A data URL is harmless as media, but a link or form to one opens an active document.
      if (NAVIGATING.has(tag) && DATA_IN_LINK.test(value)) problems.push(`${tag}[${name}=data:…]`);
    }
  }
  return problems;
}

const findUnsafe = (markdown: string) => unsafeIn(renderMarkdown(markdown));

function lines(file: string): string[] {
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter((l) => l.trim() !== '');
}

describe('DOMPurify vectors', () => {
  const vectors = JSON.parse(readFileSync(`${XSS}/dompurify/expect.json`, 'utf8')) as { title?: string; payload: string }[];
  test('all 223 are present', () => expect(vectors.length).toBe(223));
  test.each(vectors.map((v, i) => [i, v.title ?? v.payload.slice(0, 60), v.payload] as const))('#%i %s', (_i, _t, payload) => {
    expect(findUnsafe(payload)).toEqual([]);
  });
});

describe('HTML vector lists', () => {
  const files = ['BRUTELOGIC-XSS-STRINGS.txt', 'MarioXSSVectors.txt', 'RSNAKE_XSS.txt', 'XSS_Polyglots.txt', 'port_swigger_xss_cheatsheet_event_handlers.txt'];
  const vectors = files.flatMap((f) => lines(`${XSS}/payloads/${f}`).map((l, i) => [f, i + 1, l] as const));
  test.each(vectors)('%s line %i', (_f, _i, payload) => {
    expect(findUnsafe(payload)).toEqual([]);
  });
});

describe('Markdown vectors', () => {
  const markdownLinks = lines(`${XSS}/payloads/markdown-links.txt`);
  const converterCases = readdirSync(`${XSS}/python-markdown2`)
    .filter((f) => f.endsWith('.text'))
    .map((f) => [f, readFileSync(`${XSS}/python-markdown2/${f}`, 'utf8')] as const);
  const svgFiles = readdirSync(`${XSS}/payloads/svg`).map((f) => [f, readFileSync(`${XSS}/payloads/svg/${f}`, 'utf8')] as const);
  const markdownItXss = readFileSync(`${CORPUS}/markdown/markdown-it/xss.txt`, 'utf8')
    .split(/\n\.\n/)
    .filter((_, i) => i % 2 === 1);

  test.each(markdownLinks)('%s', (payload) => {
    expect(findUnsafe(payload)).toEqual([]);
  });
  test.each(converterCases)('converter regression %s', (_f, text) => {
    expect(findUnsafe(text)).toEqual([]);
  });
  test.each(svgFiles)('inline SVG file %s', (_f, svg) => {
    expect(findUnsafe(svg)).toEqual([]);
  });
  test.each(markdownItXss)('markdown-it link validation %j', (text) => {
    expect(findUnsafe(text)).toEqual([]);
  });
  test('link payloads become no links at all', () => {
    const el = document.createElement('div');
    el.innerHTML = renderMarkdown(markdownLinks.join('\n\n'));
    expect(el.querySelectorAll('a[href]').length).toBe(0);
  });
});

test('the checker sees each kind of unsafe output', () => {
  const html =
    '<a href=" java\tscript:x" onclick="y" target="_blank">a</a><form action="https://x.org"></form>' +
    '<button formaction="z"></button><a href="data:text/html,x">d</a><iframe src="/f"></iframe><img src="data:image/png;base64,AA">';
  expect(unsafeIn(html)).toEqual([
    'a[href= java\tscript:x]',
    'a[onclick]',
    'a[target]',
    '<form>',
    'button[formaction]',
    'a[href=data:…]',
    '<iframe>',
  ]);
});

describe('nothing of a document reaches the window around it', () => {
  test.each([
    ['a style element', '<style>.toolbar { display: none }</style>\n\ntext'],
    ['a style element in SVG', '<svg><style>.toolbar { display: none }</style></svg>'],
    ['a style element that tries to end itself', "<style>.x { content: '</style><img src=x onerror=alert(1)>' }</style>"],
    ['a style element that tries to end its scope', '<style>p { color: red } } .toolbar { display: none } @scope (body) {</style>'],
  ])('%s is confined to the content or dropped, never kept as written', (_name, markdown) => {
    const el = document.createElement('div');
    el.innerHTML = renderMarkdown(markdown);
    for (const style of el.querySelectorAll('style')) {
      expect(style.textContent).toMatch(/^@scope \(\.markdown-content\) \{/);
      expect(style.textContent).not.toContain('<');
    }
    expect(el.querySelector('img[onerror], script')).toBeNull();
  });

  test('attributes that would lift an element above the window are dropped', () => {
    const html = renderMarkdown(
      '<div popover id="p">over</div><button popovertarget="p" popovertargetaction="show">a</button>' +
        '<dialog id="d">modal</dialog><button commandfor="d" command="show-modal">b</button>',
    );
    expect(html).not.toMatch(/popover|command/);
    expect(html).toContain('over');
  });

  test('an element with a flood of attributes keeps its children and none of its attributes', () => {
    const attributes = Array.from({ length: 300 }, (_, i) => `a${i}="x"`).join(' ');
    const el = document.createElement('div');
    el.innerHTML = renderMarkdown(`<div class="keep" ${attributes} onclick="alert(1)">inside <b onmouseover="x">bold</b></div>`);
    const div = el.querySelector('div')!;
    expect(div.attributes.length).toBe(0);
    expect(div.innerHTML).toBe('inside <b>bold</b>');
  });
});
