// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { ACTIVE_CLASS, activateMatch, clearMatches, COALESCE_AFTER_MS, highlightMatches, MAX_QUIET_MS, SearchSession, SLICE_MS } from './search';
import { renderMarkdown } from './markdown';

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
  afterEach(() => vi.useRealTimers());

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

  test('a long document is marked in slices that give the window back; the end result is the same as marking at once', () => {
    vi.useFakeTimers();
    let now = 0;
    // Every look at the clock costs more than a slice: one part is marked per slice.
    const s = new SearchSession(() => (now += SLICE_MS));
    const markdown = ['ab x', '- ab\n- ab', 'plain', '> ab ab'].join('\n\n');
    const content = contentOf(markdown);
    s.hook(content);
    s.open();
    s.setQuery('a');
    while (!content.querySelector('mark')) vi.advanceTimersToNextTimer();
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    // A new query while the old one is still being marked: the old marks are all replaced.
    s.setQuery('ab');
    const counts: number[] = [];
    while (vi.getTimerCount() > 0) {
      counts.push(s.snapshot().count);
      vi.advanceTimersToNextTimer();
    }
    expect(counts.length).toBeGreaterThan(1);
    expect(counts).toEqual([...counts].sort((a, b) => a - b));
    const expected = highlightMatches(contentOf(markdown), 'ab').length;
    expect([s.snapshot().count, active(content)]).toEqual([expected, 0]);
    expect(Array.from(content.querySelectorAll('mark'), (m) => m.textContent)).toEqual(Array(expected).fill('ab'));
    // The first match is active from the first slice that found it; stepping finishes the marking.
    s.setQuery('x');
    s.setQuery('ab');
    s.previous();
    expect([s.snapshot().count, s.snapshot().current]).toEqual([expected, expected - 1]);
    clearMatches(content);
    expect(content.innerHTML).toBe(contentOf(markdown).innerHTML);
  });
});
