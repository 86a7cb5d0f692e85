// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { ACTIVE_CLASS, activateMatch, clearMatches, COALESCE_AFTER_MS, highlightMatches, MAX_QUIET_MS, MARK_CLASS, PAUSE_MS, SearchSession, SLICE_MS } from './search';
import { renderMarkdown } from './markdown';
import { appendInParts, blockOf, contentBlocks, isPart } from './blocks';

function contentOf(markdown: string): HTMLElement {
  const el = document.createElement('div');
  el.innerHTML = renderMarkdown(markdown);
  document.body.replaceChildren(el);
  return el;
}

const markTexts = (marks: HTMLElement[]) => marks.map((m) => m.textContent);

describe('highlightMatches', () => {
  test.each([
    // [document, query, the texts marked]
    ['a.b and axb', 'a.b', ['a.b']],
    ['f(x) = (x)', '(x)', ['(x)', '(x)']],
    ['Note NOTE note', 'note', ['Note', 'NOTE', 'note']],
    ['> [!NOTE]\n> body', 'note', ['Note']],
    ['foo **bar**', 'foo bar', []],
    ['foo **bar**', 'bar', ['bar']],
    ['a [link](x.md) b', 'a link', []],
    ['| one | two |\n|---|---|\n| x | y |', 'one two', []],
    ['aaaa', 'aa', ['aa', 'aa']],
    ['say  hi', ' hi', [' hi']],
    ['text', '   ', []],
    ['text', '', []],
    ['中文 English', '中文 English', ['中文 English']],
    ['`code` x', 'code', ['code']],
  ])('%j / %j', (markdown, query, expected) => {
    expect(markTexts(highlightMatches(contentOf(markdown), query))).toEqual(expected);
  });

  test('marks keep the document text as written and come in document order', () => {
    const content = contentOf('# Alpha\n\nalpha *ALPHA* and alpha');
    const before = content.textContent;
    const marks = highlightMatches(content, 'alpha');
    expect(markTexts(marks)).toEqual(['Alpha', 'alpha', 'ALPHA', 'alpha']);
    expect(content.textContent).toBe(before);
    expect(marks.every((m) => m.tagName === 'MARK' && m.className === 'search-highlight')).toBe(true);
    expect(content.querySelectorAll('p')[0]!.childNodes.length).toBe(5); // mark, " ", em, " and ", mark
  });

  test('script and style text is not searched', () => {
    const content = document.createElement('div');
    content.innerHTML = '<p>x</p><style>.x{}</style>';
    content.append(Object.assign(document.createElement('script'), { textContent: 'x' }));
    expect(highlightMatches(content, 'x').length).toBe(1);
  });
});

describe('clearMatches', () => {
  test('removes every mark and merges the text nodes back as they were', () => {
    const content = contentOf('one two one *one* three');
    const shape = (el: HTMLElement) => Array.from(el.querySelectorAll('p, em'), (p) => p.childNodes.length);
    const before = shape(content);
    const html = content.innerHTML;
    highlightMatches(content, 'one');
    expect(content.querySelectorAll('mark').length).toBe(3);
    clearMatches(content);
    expect(content.querySelectorAll('mark').length).toBe(0);
    expect(shape(content)).toEqual(before);
    expect(content.innerHTML).toBe(html);
  });
});

describe('activateMatch', () => {
  test('only the chosen mark is active, and it is scrolled into view by the least movement', () => {
    const content = contentOf('x x x');
    const marks = highlightMatches(content, 'x');
    const scroll = vi.fn();
    marks.forEach((m) => (m.scrollIntoView = scroll));
    activateMatch(marks, 0);
    activateMatch(marks, 2);
    expect(marks.map((m) => m.classList.contains(ACTIVE_CLASS))).toEqual([false, false, true]);
    expect(scroll).toHaveBeenLastCalledWith({ block: 'nearest', inline: 'nearest', behavior: 'smooth' });
  });
});

describe('SearchSession', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  // A clock that stands still: every search counts as quick, so it runs at once and whole,
  // whatever the load on the machine running the tests.
  const still = () => 0;
  function session(markdown: string) {
    const s = new SearchSession(still);
    const content = contentOf(markdown);
    const undo = s.hook(content);
    return { s, content, undo };
  }
  const active = (content: HTMLElement) => Array.from(content.querySelectorAll('mark'), (m) => m.classList.contains(ACTIVE_CLASS)).indexOf(true);

  test('stepping wraps around both ways; the counter state follows', () => {
    const { s, content } = session('ab ab ab');
    s.open();
    s.setQuery('ab');
    const seen: [number, number][] = [];
    const look = () => seen.push([s.snapshot().current, active(content)]);
    look();
    for (const step of ['next', 'next', 'next', 'previous', 'previous'] as const) {
      s[step]();
      look();
    }
    expect(seen).toEqual([[0, 0], [1, 1], [2, 2], [0, 0], [2, 2], [1, 1]]);
    expect(s.snapshot().count).toBe(3);
  });

  test('a new query starts at its first match; no match and a blank query count 0 and do not step', () => {
    const { s } = session('ab abc ab');
    s.open();
    s.setQuery('ab');
    s.next();
    s.setQuery('abc');
    expect([s.snapshot().count, s.snapshot().current]).toEqual([1, 0]);
    for (const q of ['zzz', '  ']) {
      s.setQuery(q);
      s.next();
      expect([s.snapshot().count, s.snapshot().current]).toEqual([0, 0]);
    }
  });

  test('closing clears query and marks; reopening starts empty', () => {
    const { s, content } = session('ab ab');
    s.open();
    s.setQuery('ab');
    s.close();
    expect(s.snapshot()).toEqual({ open: false, query: '', count: 0, current: 0 });
    expect(content.querySelector('mark')).toBeNull();
    s.open();
    expect(s.snapshot().query).toBe('');
  });

  test('a query set before the document is shown searches the document when it arrives', () => {
    const s = new SearchSession(still);
    s.open();
    s.setQuery('two');
    const content = contentOf('one two two');
    const undo = s.hook(content);
    expect(s.snapshot().count).toBe(2);
    undo();
    expect(content.querySelector('mark')).toBeNull();
  });

  test('while an input method composes nothing is searched; its end searches once', () => {
    const { s, content } = session('中文 text 中文');
    s.open();
    const runs = s.runs;
    s.compositionStart();
    for (const partial of ['z', 'zh', 'zhong', '中']) s.setQuery(partial);
    expect(s.runs).toBe(runs);
    expect(content.querySelector('mark')).toBeNull();
    s.compositionEnd('中文');
    // The input event some engines send after the composition ends changes nothing.
    s.setQuery('中文');
    expect([s.runs - runs, s.snapshot().count]).toEqual([1, 2]);
  });

  test('when searching is slow, keystrokes typed without a pause run once, with the last query', () => {
    vi.useFakeTimers();
    let now = 0;
    const s = new SearchSession(() => (now += COALESCE_AFTER_MS));
    const content = contentOf('alpha beta alphabet');
    s.hook(content);
    s.open();
    const runs = s.runs;
    for (const q of ['a', 'al', 'alp', 'alph', 'alpha']) {
      s.setQuery(q);
      vi.advanceTimersByTime(COALESCE_AFTER_MS - 2);
    }
    expect(s.runs - runs).toBe(0);
    vi.advanceTimersByTime(MAX_QUIET_MS);
    expect(s.runs - runs).toBe(1);
    expect(Array.from(content.querySelectorAll('mark'), (m) => m.textContent)).toEqual(['alpha', 'alpha']);
    // A step key does not wait for the frame.
    s.setQuery('beta');
    s.next();
    expect(s.snapshot().count).toBe(1);
  });

  /**
   * Content in a scroll area 100 px tall, its top-level blocks 100 px each, one below the
   * other; `scrollTo` moves the area and tells the search, as scrolling does.
   */
  function laidOut(html: string, perPart = 0) {
    const scroller = document.createElement('div');
    scroller.className = 'rendered-scroll';
    const content = document.createElement('div');
    content.innerHTML = html;
    // A long document's blocks stand in parts of `perPart` (none: directly in the content).
    if (perPart > 0) {
      const blocks = document.createDocumentFragment();
      blocks.append(...content.childNodes);
      appendInParts(content, blocks, perPart);
    }
    scroller.append(content);
    document.body.replaceChildren(scroller);
    let top = 0;
    const rect = (y: number, h: number) => ({ top: y, bottom: y + h, left: 0, right: 100, width: 100, height: h, x: 0, y, toJSON: () => ({}) });
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      if (this === scroller) return rect(0, 100);
      const blocks = contentBlocks(content);
      if (isPart(this)) return rect(blocks.indexOf(this.firstElementChild!) * 100 - top, this.childElementCount * 100);
      return rect(blocks.indexOf(blockOf(content, this) as Element) * 100 - top, 100);
    });
    const scrollTo = (y: number) => {
      top = y;
      scroller.dispatchEvent(new Event('scroll'));
    };
    Object.assign(scroller, { scrollTo: ({ top: y }: { top: number }) => scrollTo(y) });
    return { content, scrollTo, marked: () => contentBlocks(content).map((el) => el.querySelectorAll('mark').length), initial: content.innerHTML };
  }
  const fresh = (html: string, query: string) => {
    const el = document.createElement('div');
    el.innerHTML = html;
    return { count: highlightMatches(el, query).length, html: el.innerHTML };
  };

  test.each([
    ['its blocks directly in the content', 0],
    ['its blocks in parts', 5],
  ])('a long document, %s: every match counted at once, the blocks on screen marked, the rest after a pause in slices', (_, perPart) => {
    vi.useFakeTimers();
    const html = Array.from({ length: 12 }, (_, i) => `<p>ab ${i} ab</p>`).join('\n');
    const { content, scrollTo, marked, initial } = laidOut(html, perPart);
    let now = 0;
    let tick = 0;
    const s = new SearchSession(() => (now += tick));
    s.hook(content);
    s.open();
    s.setQuery('ab');
    // On screen (0–100 px): the first block.
    expect([s.snapshot().count, marked()]).toEqual([24, [2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]]);
    expect(active(content)).toBe(0);
    // Stepping back to the last match marks its block on demand.
    s.previous();
    expect([s.snapshot().current, marked()[11], content.querySelector(`.${ACTIVE_CLASS}`)?.parentElement]).toEqual([23, 2, contentBlocks(content)[11]]);
    // Scrolled to the sixth block: it is marked in the next frame, before the pause.
    scrollTo(500);
    vi.advanceTimersToNextFrame();
    expect(marked()[5]).toBe(2);
    expect(marked().filter((n) => n === 0).length).toBe(9);
    // Typing paused: the rest comes in slices (here each slice's work takes a slice's time).
    vi.advanceTimersByTime(PAUSE_MS - 20);
    expect(marked().filter((n) => n === 0).length).toBe(9);
    const added: number[] = [];
    let before = content.querySelectorAll('mark').length;
    tick = SLICE_MS;
    while (vi.getTimerCount() > 0) {
      vi.advanceTimersToNextTimer();
      const n = content.querySelectorAll('mark').length;
      if (n !== before) added.push(n - before);
      before = n;
    }
    expect(added.length).toBeGreaterThan(1);
    expect([s.snapshot().count, s.snapshot().current, marked().every((n) => n === 2)]).toEqual([24, 23, true]);
    expect(content.querySelectorAll(`.${ACTIVE_CLASS}`).length).toBe(1);
    clearMatches(content);
    expect(content.innerHTML).toBe(initial);
  });

  test('complete() makes every held-back mark at once and replaces the marks of an earlier query', () => {
    vi.useFakeTimers();
    const html = Array.from({ length: 12 }, (_, i) => `<p>ab ${i} ab</p>`).join('\n');
    const { content } = laidOut(html);
    const s = new SearchSession(() => 0);
    s.hook(content);
    s.open();
    s.setQuery('a');
    vi.runAllTimers();
    s.setQuery('ab');
    const texts = () => new Set(Array.from(content.querySelectorAll('mark'), (m) => m.textContent));
    // Off screen, the marks of the earlier query wait for the pause.
    expect(texts()).toEqual(new Set(['a', 'ab']));
    s.complete();
    expect(vi.getTimerCount()).toBe(0);
    expect(content.innerHTML.replace(` class="${MARK_CLASS} ${ACTIVE_CLASS}"`, ` class="${MARK_CLASS}"`)).toBe(fresh(html, 'ab').html);
    expect(s.snapshot().count).toBe(24);
  });

  describe.each([
    ['directly in the content', 0],
    ['in parts', 4],
  ])('blocks %s', (_, perPart) => test.each([
    // [blocks, an earlier query whose marks are still off screen, the query]
    ['<p>ab</p>', 'a', 'ab'],
    ['<p>abab <b>ab</b>a</p>', 'b', 'ba'],
    ['<p>x <em>ab</em>ab <em>a</em>b</p>', 'a', 'ab'],
    ['<ul><li>aab</li><li>a<b>ab</b>b</li></ul>', 'ab', 'aab'],
    ['<pre><code>ab\nab</code></pre>', 'b\na', 'ab'],
    ['<p>ab</p><style>ab</style>', 'a', 'ab'],
    ['<p>a<script>a</script><mark>a</mark></p>', 'a', 'a'],
  ])('the count before off-screen blocks are marked is the count they get: %j, %j then %j', (block, earlier, query) => {
    vi.useFakeTimers();
    const html = Array.from({ length: 6 }, () => block).join('');
    const { content, initial } = laidOut(html, perPart);
    const s = new SearchSession(() => 0);
    s.hook(content);
    s.open();
    s.setQuery(earlier);
    expect(s.snapshot().count).toBe(fresh(html, earlier).count);
    vi.runAllTimers();
    s.setQuery(query);
    const expected = fresh(initial, query);
    expect(s.snapshot().count).toBe(expected.count);
    vi.runAllTimers();
    expect(s.snapshot().count).toBe(expected.count);
    expect(content.innerHTML.replace(` class="${MARK_CLASS} ${ACTIVE_CLASS}"`, ` class="${MARK_CLASS}"`)).toBe(expected.html);
    s.close();
    vi.runAllTimers();
    expect(content.innerHTML).toBe(initial);
  }));
});
