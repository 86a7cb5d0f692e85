// The rendered view in the real window: a document with every construct the renderer knows,
// checked in the page's DOM after the decoration pass, and a screenshot of it.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { installFakeOpener, launchApp, quitAll, type App } from './harness';
import { generateDocument } from '../../bench/render/generate';

const run = promisify(execFile);

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

describe('rendered document', () => {
  let app: App;
  let doc: string;
  beforeAll(async () => {
    const everything = readFileSync(join(process.cwd(), 'tests', 'fixtures', 'render', 'everything.md'), 'utf8');
    app = await launchApp({ files: { 'Documents/everything.md': everything, 'Documents/images/picture.png': PNG } });
    doc = join(app.home, 'Documents', 'everything.md');
    app.setDialogAnswers([doc]);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
    await app.keys('ctrl+o');
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, 'the document', 10000, doc);
  });
  afterAll(quitAll);

  it('shows every construct with the classes and texts of the output contract', async () => {
    const seen = await app.exec<Record<string, unknown>>(`
      const body = document.querySelector('.markdown-body');
      const q = (s) => body.querySelector(s);
      const all = (s) => [...body.querySelectorAll(s)];
      return {
        h1: q('h1')?.textContent,
        headingIds: all('h1,h2,h3').filter((h) => h.id).length,
        refs: all('sup.footnote-ref a').map((a) => [a.id, a.getAttribute('href'), a.textContent]),
        items: all('ol.footnotes-list > li.footnote-item').map((li) => li.id),
        backrefs: all('a.footnote-backref').map((a) => a.getAttribute('href')),
        callouts: all('blockquote.callout').map((b) => [b.className, b.querySelector('.callout-title span')?.textContent]),
        tasks: all('input[type=checkbox]').map((i) => [i.checked, i.disabled]),
        tableAligns: all('table th').map((th) => getComputedStyle(th).textAlign),
        links: all('a[href^="http"]').map((a) => a.getAttribute('href')),
        smart: body.textContent.includes('\\u201csmart quotes\\u201d') && body.textContent.includes('\\u2014'),
      };`);
    expect(seen.h1).toBe('Everything the renderer knows');
    expect(seen.headingIds).toBe(0);
    expect(seen.refs).toEqual([
      ['fnref1', '#fn1', '[1]'],
      ['fnref2', '#fn2', '[2]'],
      ['fnref1:1', '#fn1', '[1:1]'],
    ]);
    expect(seen.items).toEqual(['fn1', 'fn2']);
    expect(seen.backrefs).toEqual(['#fnref1', '#fnref1:1', '#fnref2']);
    expect(seen.callouts).toEqual([
      ['callout callout-note', 'Note'],
      ['callout callout-warning', 'Warning'],
    ]);
    expect(seen.tasks).toEqual([
      [false, true],
      [true, true],
    ]);
    expect(seen.tableAligns).toEqual(['left', 'center', 'right']);
    expect(seen.links).toEqual(expect.arrayContaining(['https://example.com', 'http://www.example.org']));
    expect(seen.smart).toBe(true);
  });

  it('decorates: code coloured, CJK and Latin spaced, the local image loaded through the asset scheme', async () => {
    await app.waitFor(`return document.querySelectorAll('.markdown-body pre code.hljs .hljs-keyword').length > 0`, 'coloured code', 15000);
    const img = await app.waitFor<{ src: string; loaded: boolean }>(
      `const img = document.querySelector('.markdown-body img');
       return img && img.complete && img.naturalWidth > 0 ? { src: img.getAttribute('src'), loaded: true } : null;`,
      'the local image',
      10000,
    );
    expect(img.src).toBe(`asset://localhost/${encodeURIComponent(join(app.home, 'Documents', 'images', 'picture.png'))}`);
    const paragraph = await app.exec<string>(`return document.querySelector('.markdown-body h1 + p').textContent`);
    expect(paragraph).toMatch(/包含 English 单词/);
    await app.execAsync(`const done = arguments[0]; requestAnimationFrame(() => setTimeout(done, 500));`);
    await app.screenshot('render-everything');
  });

  it('opens a plain click on a web link with the default handler, leaving the window on the document', async () => {
    const opened = installFakeOpener(app.home);
    await app.click('.markdown-body a[href="https://example.com"]');
    const end = Date.now() + 10000;
    while (Date.now() < end && !existsSync(opened)) await new Promise((r) => setTimeout(r, 100));
    expect(readFileSync(opened, 'utf8').trim()).toBe('https://example.com/');
    expect(await app.exec('return location.origin')).toBe('quillora://localhost');
  });

  it('scrolls to a footnote and back without leaving the page', async () => {
    await app.click('sup.footnote-ref a[href="#fn1"]');
    await app.waitFor(
      `const r = document.getElementById('fn1').getBoundingClientRect(); return r.top >= 0 && r.top < window.innerHeight;`,
      'the footnote in view',
    );
    expect(await app.exec('return location.origin')).toBe('quillora://localhost');
  });

  it('lays the sheet’s soft shadow around it as an image that looks as the blurred box shadow', async () => {
    await app.waitFor(`return document.documentElement.hasAttribute('data-sheet-shadow')`, 'the shadow image');
    const worn = await app.exec<string[]>(`
      const s = getComputedStyle(document.querySelector('.rendered-column > .markdown-body'));
      return [s.boxShadow, s.borderImageSource.slice(0, 27)];
    `);
    expect(worn).toEqual(['none', 'url("data:image/png;base64,']);
    // The end of the sheet, where its shadow is deepest, looked at three ways: with the image,
    // with the box shadow it stands for, and with no shadow at all.
    await app.exec(`const s = document.querySelector('.rendered-scroll'); s.scrollTop = s.scrollHeight;`);
    const shot = async (name: string, script: string) => {
      await app.execAsync(`${script}; requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]));`);
      return app.screenshot(`sheet-shadow-${name}`);
    };
    const root = 'document.documentElement';
    const image = await shot('image', '');
    const box = await shot('box', `${root}.removeAttribute('data-sheet-shadow')`);
    const none = await shot('none', `document.querySelector('.rendered-column > .markdown-body').style.boxShadow = 'none'`);
    await app.exec(`document.querySelector('.rendered-column > .markdown-body').style.boxShadow = ''; ${root}.setAttribute('data-sheet-shadow', '')`);
    // Pixels that differ by more than `fuzz` of the colour range.
    const differing = async (a: string, b: string, fuzz: string) => {
      const { stderr } = await run('compare', ['-metric', 'AE', '-fuzz', fuzz, a, b, 'null:']).catch((e: { stderr: string }) => e);
      return Number(stderr.trim());
    };
    expect(await differing(image, box, '2%')).toBeLessThan(20);
    expect(await differing(none, box, '1%')).toBeGreaterThan(5000);
  });
});

describe('a long document', () => {
  let app: App;
  // About 1.5 MB: rendered off the UI thread, with its opening standing in meanwhile.
  const text = generateDocument(1536 * 1024);
  const sections = text.split('\n## Section ').length - 1;
  beforeAll(async () => {
    app = await launchApp({ files: { 'Documents/long.md': text } });
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
  });
  afterAll(quitAll);

  it('shows its opening at once and then the whole document, rendered by the worker', async () => {
    const doc = join(app.home, 'Documents', 'long.md');
    app.setDialogAnswers([doc]);
    // Workers the page starts are recorded by their script.
    await app.exec(`window.__opened = null;
      const Original = window.Worker;
      window.__workers = [];
      window.Worker = class extends Original {
        constructor(url, options) {
          super(url, options);
          window.__workers.push(String(url));
        }
      };
      const start = performance.now();
      const seen = () => {
        const content = document.querySelector('.markdown-content');
        if (content && content.children.length > 0 && !window.__opened) {
          window.__opened = { ms: performance.now() - start, blocks: content.children.length, footnotes: !!content.querySelector('section.footnotes') };
        } else requestAnimationFrame(seen);
      };
      requestAnimationFrame(seen);
      window.__quilloraDispatch('menu-event', JSON.stringify('open_file'));`);
    const opening = await app.waitFor<{ ms: number; blocks: number; footnotes: boolean }>('return window.__opened', 'the opening', 20000);
    // The opening is a small part of the document, without the footnote list of its end.
    expect(opening.footnotes).toBe(false);
    expect(opening.blocks).toBeLessThan(300);
    const whole = await app.waitFor<{ headings: number; notes: number; last: string; worker: boolean }>(
      `const content = document.querySelector('.markdown-content');
       // The blocks stand in parts of a few hundred.
       const blocks = [...content.children].flatMap((c) => (c.localName === 'markdown-part' ? [...c.children] : [c]));
       // Code is coloured while the rest still goes in: the document is whole once no longer busy.
       if (content.hasAttribute('aria-busy') || !blocks.some((b) => b.matches('section.footnotes')) || !content.querySelector('pre code[data-highlighted]')) return null;
       const headings = blocks.filter((b) => b.localName === 'h2');
       return {
         headings: headings.length,
         notes: content.querySelectorAll('section.footnotes li.footnote-item').length,
         last: headings.at(-1).textContent,
         worker: window.__workers.some((url) => /render\\.worker/.test(url)),
       };`,
      'the whole document',
      120000,
    );
    expect(whole).toEqual({ headings: sections, notes: sections, last: `Section ${sections - 1}`, worker: true });
    await app.screenshot('render-long-document');
  });

  it('focus mode dims every block of its parts but the one under the pointer', async () => {
    await app.keys('F8');
    await app.waitFor(`return document.querySelector('.markdown-content.focus-mode-active')`, 'focus mode');
    // A paragraph in the middle of a part in the middle of the document.
    const target = '.markdown-content > markdown-part:nth-of-type(40) > p:nth-of-type(8)';
    await app.execAsync(
      `const done = arguments[1]; document.querySelector(arguments[0]).scrollIntoView({ block: 'center' });
       requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
      target,
    );
    await app.click(target);
    const seen = await app.waitFor<{ hovered: string; neighbours: string[]; parts: string[] }>(
      `const hovered = document.querySelector(arguments[0]);
       const o = (el) => el ? getComputedStyle(el).opacity : 'none';
       const part = hovered.parentElement;
       const r = {
         hovered: o(hovered),
         neighbours: [...new Set([hovered.previousElementSibling, hovered.nextElementSibling, part.previousElementSibling.lastElementChild, part.nextElementSibling.firstElementChild].map(o))],
         parts: [...new Set([part, part.previousElementSibling, part.nextElementSibling].map(o))],
       };
       return r.hovered === '1' && r.neighbours.join() === '0.25' ? r : null;`,
      'one block bright, the others dimmed',
      10000,
      target,
    );
    // The parts themselves stay at full opacity: dimming a part would dim its bright block too.
    expect(seen).toEqual({ hovered: '1', neighbours: ['0.25'], parts: ['1'] });
    await app.screenshot('focus-mode-long-document');
    await app.keys('F8');
    await app.waitFor(`return getComputedStyle(document.querySelector(arguments[0])).opacity === '1' && !document.querySelector('.focus-block-active')`, 'no dimming', 10000, target);
    // Started again with the pointer resting where it was, the mode brightens that block at once.
    await app.keys('F8');
    await app.waitFor(
      `const el = document.querySelector(arguments[0]);
       return el.classList.contains('focus-block-active') && getComputedStyle(el.nextElementSibling).opacity === '0.25'`,
      'the block under the resting pointer bright',
      10000,
      target,
    );
    await app.keys('F8');
  });

  it('groups its blocks in parts that change nothing of where each block stands', async () => {
    // Every block's box, then the same with the parts taken away in the page: equal to the pixel.
    // Both are measured in a layout made afresh: a code block coloured in place after its first
    // layout keeps the room of a horizontal scroll bar until then, parts or not.
    const placed = await app.exec<{ parts: number; largest: number; blocks: number; moved: string[] }>(
      `const content = document.querySelector('.markdown-content');
       const parts = [...content.children].filter((c) => c.localName === 'markdown-part');
       const blocks = [...content.children].flatMap((c) => (c.localName === 'markdown-part' ? [...c.children] : [c]));
       const boxes = () => blocks.map((b) => { const r = b.getBoundingClientRect(); return [r.top, r.left, r.width, r.height].join(); });
       content.style.display = 'none';
       content.offsetHeight;
       content.style.display = '';
       const before = boxes();
       for (const part of parts) part.replaceWith(...part.childNodes);
       const after = boxes();
       const moved = before.flatMap((box, i) => (box === after[i] ? [] : [blocks[i].localName + ' ' + i + ': ' + box + ' -> ' + after[i]]));
       return { parts: parts.length, largest: Math.max(...parts.map((p) => p.childElementCount)), blocks: blocks.length, moved: moved.slice(0, 5) };`,
    );
    expect(placed.parts).toBeGreaterThan(1);
    expect(placed.parts).toBeLessThan(placed.blocks / 50);
    expect(placed.largest).toBeLessThanOrEqual(256);
    expect(placed.moved).toEqual([]);
  });
});
