// Hostile documents in the real window: styles written in a document never reach the window
// around it, and the whole XSS corpus, shown by every path that puts HTML into the page (the
// document at once, inserted slice by slice, the opening of a long document and the worker's
// pieces after it, coloured code, review ghosts), leaves nothing that runs in the DOM, runs
// nothing and never replaces the page.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, webProcessMemory, writeFiles, type App } from './harness';
import { JSDOM } from 'jsdom';
import { generateProse } from '../../bench/render/generate';

const CORPUS = join(process.cwd(), 'tests', 'corpus');

function xssPayloads(): string[] {
  const lines = (file: string) => readFileSync(file, 'utf8').split('\n').filter((l) => l.trim() !== '');
  const xss = join(CORPUS, 'xss');
  const dompurify = (JSON.parse(readFileSync(join(xss, 'dompurify', 'expect.json'), 'utf8')) as { payload: string }[]).map((v) => v.payload);
  const lists = readdirSync(join(xss, 'payloads'))
    .filter((f) => f.endsWith('.txt'))
    .sort()
    .flatMap((f) => lines(join(xss, 'payloads', f)));
  const svg = readdirSync(join(xss, 'payloads', 'svg')).map((f) => readFileSync(join(xss, 'payloads', 'svg', f), 'utf8'));
  const converter = readdirSync(join(xss, 'python-markdown2'))
    .filter((f) => f.endsWith('.text'))
    .map((f) => readFileSync(join(xss, 'python-markdown2', f), 'utf8'));
  const markdownIt = readFileSync(join(CORPUS, 'markdown', 'markdown-it', 'xss.txt'), 'utf8')
    .split(/\n\.\n/)
    .filter((_, i) => i % 2 === 1);
  return [...dompurify, ...lists, ...svg, ...converter, ...markdownIt];
}

/** Payloads `from` to `to` as blocks of their own, each followed by a paragraph "marker N". */
function corpusDocument(payloads: string[], from = 0, to = payloads.length - 1): string {
  let text = '';
  for (let i = from; i <= to; i++) text += `${payloads[i]}\n\nmarker ${i}\n\n`;
  return text;
}

/**
 * The payloads in runs that each stand as HTML: some payloads leave a comment, a raw-text
 * element or a foreign element open, which takes in everything after them as text. Each run
 * ends with such a payload, so that every payload of the corpus is parsed as HTML in some
 * document. Found with the page's own renderer and sanitizer in jsdom.
 */
async function payloadRuns(payloads: string[]): Promise<[number, number][]> {
  (globalThis as unknown as { window: unknown }).window = new JSDOM('<!doctype html><body></body>').window;
  const { renderMarkdown } = await import('../../ui/render/markdown');
  const el = (globalThis as unknown as { window: Window }).window.document.createElement('div');
  const runs: [number, number][] = [];
  for (let from = 0; from < payloads.length; ) {
    el.innerHTML = renderMarkdown(corpusDocument(payloads, from));
    const seen = new Set([...el.querySelectorAll('p')].map((p) => p.textContent));
    let to = from;
    while (to < payloads.length - 1 && seen.has(`marker ${to}`)) to++;
    runs.push([from, to]);
    from = to + 1;
  }
  return runs;
}

/**
 * Installed in the page before any hostile document: traps for everything a payload calls to
 * show it ran, a mark that disappears if the page is replaced, and the page's own elements
 * that a check must not count.
 */
const TRAPS = `
  window.__ran = [];
  for (const name of ['alert', 'confirm', 'prompt', 'print', 'open']) {
    window[name] = (...args) => { window.__ran.push(name + '(' + args.join(',') + ')'); };
  }
  window.__pageMark = 'original page';
  window.__own = new Set(document.querySelectorAll('script, link, meta, base, style'));
  return true;`;

/** Everything in the shown page that could run code or navigate, as readable strings. */
const UNSAFE_IN_PAGE = `
  const problems = [];
  for (const el of document.querySelectorAll('script, iframe, frame, frameset, object, embed, applet, form, base, meta, link, portal')) {
    if (!window.__own.has(el)) problems.push('<' + el.localName + '>');
  }
  const URL_ATTRIBUTES = ['href', 'xlink:href', 'src', 'action', 'formaction', 'data', 'poster', 'background', 'srcdoc', 'codebase', 'lowsrc', 'dynsrc'];
  for (const el of document.body.querySelectorAll('*')) {
    for (const attr of el.attributes) {
      const name = attr.name.toLowerCase();
      const value = attr.value.replace(/[\\u0000-\\u0020\\u007f-\\u009f]/g, '');
      if (name.startsWith('on') || name === 'formaction' || name === 'form') problems.push(el.localName + '[' + name + ']');
      if (URL_ATTRIBUTES.includes(name) && /^(?:javascript|vbscript|livescript):/i.test(value)) problems.push(el.localName + '[' + name + '=' + attr.value.slice(0, 40) + ']');
    }
  }
  return {
    problems,
    ran: window.__ran,
    page: window.__pageMark === 'original page' && location.origin === 'quillora://localhost',
  };`;

interface PageCheck {
  problems: string[];
  ran: string[];
  page: boolean;
}

describe('hostile documents in the window', () => {
  let app: App;
  let docs: string;
  const payloads = xssPayloads();

  // The n-th dialog of the process takes the n-th answer.
  const answers: string[] = [];
  async function open(name: string, settled = true, showMs = 20000): Promise<void> {
    const path = join(docs, name);
    answers.push(path);
    app.setDialogAnswers(answers);
    // Through the menu's own command: a form control a payload leaves in the document may hold
    // the keyboard focus, and a shortcut lost there would give the next dialog this answer.
    await menu('open_file');
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, name, showMs, path);
    if (settled) await app.waitFor(`const c = document.querySelector('.markdown-content'); return c && !c.hasAttribute('aria-busy')`, `${name} whole`, 120000);
  }

  /**
   * A new app for each path: one web process opening a few hundred documents in a row may
   * give out for reasons of its own, which is not what these tests look at.
   */
  async function fresh(): Promise<void> {
    app = await app.restart();
    answers.length = 0;
    await app.waitFor(`return !!document.querySelector('.welcome, .preview-pane')`, 'the workspace', 30000);
    await app.exec(TRAPS);
  }

  const menu = (command: string) => app.exec(`window.__quilloraDispatch('menu-event', JSON.stringify(arguments[0])); return true;`, command);

  const check = () => app.exec<PageCheck>(UNSAFE_IN_PAGE);
  const expectClean = (seen: PageCheck) => {
    expect(seen.problems).toEqual([]);
    expect(seen.ran).toEqual([]);
    expect(seen.page).toBe(true);
  };

  let runs: [number, number][] = [];
  beforeAll(async () => {
    runs = await payloadRuns(payloads);
    const fences = ['html', 'xml', 'javascript', 'svg', ''].map((lang) => '```' + lang + '\n' + payloads.join('\n').replace(/```/g, "'''") + '\n```\n').join('\n');
    const files: Record<string, string> = {
      'Documents/plain.md': '# Plain\n\nAn ordinary document.\n',
      'Documents/second.md': '# Second\n\nAnother ordinary document.\n',
      'Documents/styled.md': STYLED,
      // Coloured code: the highlighter's output is inserted as HTML.
      'Documents/xss-code.md': fences,
    };
    const prose = generateProse(100 * 1024);
    const longProse = generateProse(300 * 1024);
    runs.forEach(([from, to], k) => {
      const run = corpusDocument(payloads, from, to);
      // Short enough to be inserted at once.
      files[`Documents/xss/once-${k}.md`] = run;
      // Rendered on the UI thread, long enough to be inserted a slice per frame.
      files[`Documents/xss/slices-${k}.md`] = prose + run;
      // Long: rendered by the worker; the run is in the opening that stands in, and in a piece.
      files[`Documents/xss/long-${k}.md`] = run + longProse + run;
      // Its first paragraph always comes back as a ghost, whatever the payloads leave.
      files[`Documents/repo/review-${k}.md`] = `Committed text ${k}.\n\n${run}`;
    });
    app = await launchApp({ files });
    docs = join(app.home, 'Documents');
    const repo = join(docs, 'repo');
    const git = (...args: string[]) =>
      execFileSync('git', ['-c', 'user.name=Test', '-c', 'user.email=test@example.com', ...args], { cwd: repo, env: { ...process.env, HOME: app.home } });
    git('init', '-q');
    git('add', '.');
    git('commit', '-q', '-m', 'corpus');
    // Every committed block is gone from the working files, so each comes back as a ghost.
    writeFiles(app.home, Object.fromEntries(runs.map((_, k) => [`Documents/repo/review-${k}.md`, '# Rewritten\n\nNothing of the old text is left.\n'])));
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
    await app.exec(TRAPS);
  });
  afterAll(quitAll);

  it('keeps document styles inside the document: the toolbar, tabs and sidebar are untouched', async () => {
    await open('plain.md');
    await open('second.md');
    const before = await app.exec<Chrome>(CHROME);
    expect(before.parts.map((p) => p.selector)).toEqual(['.toolbar', '.tab-bar', '.sidebar']);
    expect(before.parts.every((p) => p.onTop)).toBe(true);
    await open('styled.md');
    const after = await app.exec<Chrome>(CHROME);
    await app.screenshot('hostile-styles');
    expect(after.parts).toEqual(before.parts);
    expect(after.root).toEqual(before.root);
    // The document's own rules still apply inside it.
    expect(after.scopedColour).toBe('rgb(1, 2, 3)');
    expectClean(await check());
  });

  const markersShown = (selector: string) =>
    app.exec<number>(`return [...document.querySelectorAll(arguments[0])].filter((p) => /^marker \\d+$/.test(p.textContent)).length`, selector);

  it.each([
    ['inserted at once', 'once'],
    ['inserted a slice per frame', 'slices'],
  ])('shows the XSS corpus %s with nothing unsafe in the page', async (_path, kind) => {
    await fresh();
    let markers = 0;
    for (let k = 0; k < runs.length; k++) {
      await open(`xss/${kind}-${k}.md`);
      markers += await markersShown('.markdown-content p');
      expectClean(await check());
      await menu('close_tab');
    }
    // Nearly every payload but those that end a run is followed by its marker (the web view's
    // parser takes in a few more than jsdom's): the corpus was shown as HTML, not as text.
    expect(markers).toBeGreaterThan(0.9 * (payloads.length - runs.length));
  }, 900_000);

  it('shows the XSS corpus in coloured code with nothing unsafe in the page', async () => {
    await open('xss-code.md');
    await app.waitFor(`return document.querySelectorAll('.markdown-body pre code[data-highlighted]').length >= 4`, 'coloured code', 60000);
    expectClean(await check());
    await menu('close_tab');
  });

  it('shows the XSS corpus in the opening of a long document and in the pieces after it', async () => {
    await fresh();
    for (let k = 0; k < runs.length; k++) {
      await open(`xss/long-${k}.md`, false);
      // The opening stands in while the worker renders: it is in as soon as the document is shown.
      expectClean(await check());
      await app.waitFor(`return !document.querySelector('.markdown-content').hasAttribute('aria-busy')`, 'the whole document', 120000);
      expectClean(await check());
      await menu('close_tab');
    }
  }, 900_000);

  it('shows the XSS corpus as review ghosts with nothing unsafe in the page', async () => {
    await fresh();
    let markers = 0;
    for (let k = 0; k < runs.length; k++) {
      await open(`repo/review-${k}.md`);
      await menu('toggle_review');
      await app.waitFor(`return document.querySelectorAll('.markdown-body .diff-ghost').length`, 'review ghosts', 60000);
      markers += await markersShown('.markdown-body .diff-ghost p');
      expectClean(await check());
      await menu('toggle_review');
      await menu('close_tab');
    }
    expect(markers).toBeGreaterThan(0.9 * (payloads.length - runs.length));
  }, 900_000);

  it('refuses a 200 MB document with a clear message, within bounded memory', async () => {
    await fresh();
    // Written here rather than with the others: it is large, and only this test needs it.
    const line = 'A line of an enormous document, with *some* emphasis and a [link](https://example.com).\n';
    writeFileSync(join(docs, 'huge.md'), line.repeat(Math.ceil((200 * 1024 * 1024) / line.length)));
    // Reading 200 MB through the bridge takes a while; the view itself then holds only a notice.
    await open('huge.md', true, 90000);
    const notice = await app.exec<string>(`return document.querySelector('.markdown-content .callout-warning')?.textContent ?? ''`);
    expect(notice).toMatch(/too large to show here: 200 MB of text, and the view shows at most 64 MB/);
    expect(webProcessMemory(app.home)).toBeLessThan(4096);
    expectClean(await check());
  });

});

/** A document that tries every way its styles could reach the window around it. */
const STYLED = `# Styled

<style>
.toolbar, .tab-bar, .sidebar, header, nav, aside { display: none !important; visibility: hidden !important; }
html, body, :root, #root, .workspace { background: red !important; color: red !important; font-family: monospace !important; --bg-primary: red; }
* { transform: rotate(3deg); }
@font-face { font-family: "Fredoka"; src: url(data:font/woff2;base64,AAAA); }
@import url("/index.css");
.mine { color: rgb(1, 2, 3); }
</style>

<style>p { color: blue } } .toolbar { display: none !important } @media all { .tab-bar { display: none } </style>

<style>/* </style><script>alert('style break')</script> */ .x { content: "</style><img src=x onerror=alert(2)>" }</style>

<p class="mine">This paragraph is styled by the document.</p>

<div style="position: fixed; inset: 0; z-index: 2147483647; background: red">fixed cover</div>

<div style="position: absolute; top: -2000px; left: -2000px; width: 9000px; height: 9000px; background: red; z-index: 2147483647">absolute cover</div>

<div style="margin-top: -3000px; height: 10px; background: red">pulled up</div>

<div style="transform: translate(-50vw, -50vh) scale(20); background: red">scaled</div>

<svg width="10" height="10"><style>.toolbar { display: none }</style><rect width="10" height="10"/></svg>

<div popover id="pop">popover</div><button popovertarget="pop">show</button>
`;

interface Chrome {
  parts: { selector: string; box: number[]; style: string[]; onTop: boolean }[];
  root: string[];
  scopedColour: string | null;
}

/**
 * How the window's chrome looks: for each part, its box, its computed look, and whether the
 * point at its centre still belongs to it (nothing of the document covers it).
 */
const CHROME = `
  const look = (el) => {
    const s = getComputedStyle(el);
    return [s.display, s.visibility, s.opacity, s.color, s.backgroundColor, s.fontFamily, s.transform, s.filter];
  };
  const parts = [];
  for (const selector of ['.toolbar', '.tab-bar', '.sidebar']) {
    const el = document.querySelector(selector);
    if (!el) continue;
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + Math.min(r.width / 2, 40), r.top + Math.min(r.height / 2, 12));
    parts.push({ selector, box: [r.left, r.top, r.width, r.height].map(Math.round), style: look(el), onTop: !!hit && el.contains(hit) });
  }
  const mine = document.querySelector('.markdown-content .mine');
  return { parts, root: [...look(document.documentElement), ...look(document.body)], scopedColour: mine ? getComputedStyle(mine).color : null };`;
