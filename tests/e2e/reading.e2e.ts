// Reading aids in the real window: the in-document search bar, the outline beside the document
// and focus mode, driven by keys and the pointer as a reader would.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, quitAll, type App } from './harness';

const sections = Array.from({ length: 24 }, (_, i) => {
  const body = Array.from({ length: 4 }, (_, p) => `Section ${i + 1} paragraph ${p + 1}: plain reading text that fills the page so the document scrolls.`).join('\n\n');
  return `## Section ${i + 1}\n\n${body}${i % 5 === 2 ? `\n\n### Detail ${i + 1}\n\nMore text.` : ''}`;
});
const DOCUMENT = ['# Reading aids', 'Apple one. Then apple two, and APPLE three.', '中文English 混排，中文。', ...sections].join('\n\n');

// Chinese is entered through an input method; under the test display there is none, so the
// page receives what one sends: a composition with its intermediate texts, then its result.
const COMPOSE = `
  const [steps, done] = [arguments[0], arguments[1]];
  const field = document.querySelector('.search-field');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const before = field.value;
  field.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true, data: '' }));
  for (const v of steps) {
    setValue.call(field, before + v);
    field.dispatchEvent(new InputEvent('input', { bubbles: true, isComposing: true, data: v, inputType: 'insertCompositionText' }));
  }
  field.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: steps[steps.length - 1] }));
  requestAnimationFrame(() => requestAnimationFrame(() => done()));`;

const counter = `return document.querySelector('.search-count')?.textContent ?? null`;
const marks = `return [...document.querySelectorAll('.markdown-content mark.search-highlight')].map((m) => m.textContent)`;

describe('reading aids', () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp({ files: { 'Documents/reading.md': DOCUMENT } });
    const doc = join(app.home, 'Documents', 'reading.md');
    app.setDialogAnswers([doc]);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the workspace');
    await app.keys('ctrl+o');
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, 'the document', 10000, doc);
  });
  afterAll(quitAll);

  it('Ctrl+F, typing, Enter and Shift+Enter step through the matches; Escape clears the marks', async () => {
    await app.keys('ctrl+f');
    await app.waitFor(`return document.activeElement?.classList.contains('search-field')`, 'the focused search field');
    // Enter right after the last letter, as a quick typist presses it.
    await app.typeThenPress('apple', 'Return');
    await app.waitFor(`return document.querySelector('.search-count')?.textContent === '2 / 3'`, 'the second of three');
    // Blocks off screen may still hold the marks of a letter typed before; they are replaced
    // once typing pauses.
    await app.waitFor(`return document.querySelectorAll('.markdown-content mark.search-highlight').length === 3`, 'the marks of the whole query');
    expect(await app.exec(marks)).toEqual(['Apple', 'apple', 'APPLE']);
    const steps: [string, string][] = [
      ['Return', '3 / 3'],
      ['Return', '1 / 3'],
      ['shift+Return', '3 / 3'],
      ['Up', '2 / 3'],
      ['Down', '3 / 3'],
    ];
    for (const [key, expected] of steps) {
      await app.keys(key);
      expect(await app.exec(counter)).toBe(expected);
    }
    expect(await app.exec(`return document.querySelector('mark.search-highlight-active')?.textContent`)).toBe('APPLE');
    await app.screenshot('search-bar');
    await app.keys('Escape');
    await app.waitFor(`return !document.querySelector('.search-bar')`, 'the closed bar');
    expect(await app.exec(marks)).toEqual([]);
    expect(await app.exec(`return document.querySelector('.markdown-content p').childNodes.length`)).toBe(1);
  });

  it('finds CJK text as shown after spacing, not as written in the source', async () => {
    await app.keys('ctrl+f');
    await app.waitFor(`return document.activeElement?.classList.contains('search-field')`, 'the search field');
    // Typed keys may still be on their way when the typing tool returns: wait for the whole query.
    const settled = (query: string) =>
      app.waitFor(`return document.querySelector('.search-field').value === arguments[0]`, `the query ${query}`, 10000, query);
    await app.execAsync(COMPOSE, ['zhong', '中', 'zhongwen', '中文']);
    await app.type(' English');
    await settled('中文 English');
    // On a busy machine the search waits for the typing to pause; the marks then follow.
    await app.waitFor(`${marks}.join('|') === '中文 English'`, 'the mark of the whole query');
    expect(await app.exec(counter)).toBe('1 / 1');
    // Remove the space as a reader would: Home, two steps right, Delete.
    for (const key of ['Home', 'Right', 'Right', 'Delete']) await app.keys(key);
    await settled('中文English');
    await app.waitFor(`return document.querySelector('.search-count.is-empty')`, 'no match');
    expect(await app.exec(marks)).toEqual([]);
    await app.keys('Escape');
    await app.waitFor(`return !document.querySelector('.search-bar')`, 'the closed bar');
  });

  it('text composed through an input method is searched once, when the composition ends', async () => {
    await app.keys('ctrl+f');
    await app.waitFor(`return document.activeElement?.classList.contains('search-field') && document.activeElement.value === ''`, 'the empty search field');
    await app.exec(`
      window.__added = [];
      window.__seen = new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) if (n.nodeName === 'MARK') window.__added.push(n.textContent);
      });
      window.__seen.observe(document.querySelector('.markdown-content'), { subtree: true, childList: true });`);
    await app.execAsync(COMPOSE, ['z', 'zh', 'zhong', '中', '中文']);
    const added = await app.exec<string[]>(`window.__seen.disconnect(); return window.__added`);
    // A search on the way would have left marks reading "z" or "中"; only the finished word was searched.
    expect(added).toEqual(['中文', '中文']);
    expect(await app.exec(counter)).toBe('1 / 2');
    await app.keys('Escape');
  });

  it('clicking an outline entry scrolls its heading to the top and marks the entry active', async () => {
    await app.waitFor(`return document.querySelectorAll('.outline-entry').length === 30`, 'the outline entries');
    const entries = await app.exec<[string, string][]>(
      `return [...document.querySelectorAll('.outline-entry')].slice(0, 5).map((b) => [b.textContent, b.style.paddingLeft])`,
    );
    expect(entries).toEqual([
      ['Reading aids', '14px'],
      ['Section 1', '26px'],
      ['Section 2', '26px'],
      ['Section 3', '26px'],
      ['Detail 3', '38px'],
    ]);
    await app.click('.outline-entry:nth-of-type(16)');
    const target = await app.exec<string>(`return document.querySelectorAll('.outline-entry')[15].textContent`);
    await app.waitFor(
      `const h = [...document.querySelectorAll('.markdown-body h1, .markdown-body h2, .markdown-body h3, .markdown-body h4')][15];
       const top = h.getBoundingClientRect().top - document.querySelector('.rendered-scroll').getBoundingClientRect().top;
       return Math.abs(top) < 2 && document.querySelector('.outline-entry.is-active')?.textContent === arguments[0];`,
      'the heading at the top and its entry active',
      5000,
      target,
    );
    await app.screenshot('outline');
    // The last heading cannot reach the top: the document scrolls as far as it goes, and
    // nothing around it moves (the toolbar and tabs stay where they are).
    const before = await app.exec<number>(`return document.querySelector('.rendered-scroll').scrollTop`);
    await app.click('.outline-entry:last-of-type');
    const after = await app.execAsync<number>(`
      const done = arguments[1];
      const s = document.querySelector('.rendered-scroll');
      // Until the scrolling has started and come to rest, or for at most 180 frames.
      let last = -1, still = 0, frames = 0;
      const look = () => {
        still = s.scrollTop === last && s.scrollTop > arguments[0] ? still + 1 : 0;
        last = s.scrollTop;
        if (still >= 10 || ++frames > 180) done(s.scrollTop); else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);`, before);
    const moved = await app.exec<number[]>(`
      const moved = [];
      for (let el = document.querySelector('.rendered-scroll').parentElement; el; el = el.parentElement) if (el.scrollTop !== 0) moved.push(el.scrollTop);
      return moved;`);
    expect(moved).toEqual([]);
    expect(after).toBeGreaterThan(before);
  });

  it('focus mode dims every block but the one under the pointer', async () => {
    await app.keys('F8');
    await app.waitFor(`return document.querySelector('.markdown-content.focus-mode-active')`, 'focus mode');
    const opacities = `const blocks = [...document.querySelectorAll('.markdown-content > *')];
      const hovered = document.querySelector('.markdown-content > .focus-block-active, .markdown-content > :has(.focus-block-active)');
      return { hovered: hovered && getComputedStyle(hovered).opacity, others: [...new Set(blocks.filter((b) => b !== hovered).map((b) => getComputedStyle(b).opacity))] };`;
    // The reader scrolls the paragraph into view first, then points at it: blocks laid out only
    // once they come near the view change their height on the way, which moves the target.
    const target = '.markdown-content > p:nth-of-type(20)';
    await app.execAsync(
      `const done = arguments[1]; document.querySelector(arguments[0]).scrollIntoView({ block: 'center' });
       requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
      target,
    );
    await app.click(target);
    const seen = await app.waitFor<{ hovered: string; others: string[] }>(
      `const o = (() => { ${opacities} })(); return o.hovered === '1' && o.others.join() === '0.25' ? o : null;`,
      'one block bright, the others dimmed',
    );
    expect(seen.others).toEqual(['0.25']);
    await app.screenshot('focus-mode');
    await app.keys('F8');
    await app.waitFor(
      `return [...document.querySelectorAll('.markdown-content > *')].every((b) => getComputedStyle(b).opacity === '1') && !document.querySelector('.focus-block-active')`,
      'no dimming',
    );
  });

  it('Shift+Enter right after typing reaches the last match far below, and every match ends up marked', async () => {
    await app.keys('ctrl+f');
    await app.waitFor(`return document.activeElement?.classList.contains('search-field') && document.activeElement.value === ''`, 'the empty search field');
    // Only the blocks near the top are marked at first; the last match is marked when stepped to.
    // (Scrolled into view to the pixel: the scroll position is whole pixels, the mark's edge not.)
    await app.typeThenPress('plain', 'shift+Return');
    await app.waitFor(`return document.querySelector('.search-count')?.textContent === '96 / 96'`, 'the last of 96 matches current');
    await app.waitFor(
      `const m = document.querySelector('mark.search-highlight-active');
       const view = document.querySelector('.rendered-scroll').getBoundingClientRect();
       const r = m.getBoundingClientRect();
       return m.parentElement.textContent.startsWith('Section 24 paragraph 4') && r.top >= view.top - 1 && r.bottom <= view.bottom + 1;`,
      'the last match active and scrolled into view',
    );
    await app.waitFor(
      `const p = [...document.querySelectorAll('.markdown-content p')].filter((p) => p.textContent.includes('plain'));
       return p.length === 96 && p.every((p) => p.querySelectorAll('mark.search-highlight').length === 1);`,
      'a mark in every paragraph',
    );
    expect(await app.exec(`return document.querySelectorAll('.markdown-content mark.search-highlight-active').length`)).toBe(1);
    await app.keys('Escape');
    await app.waitFor(`${marks}.length === 0`, 'every mark removed');
  });
});
