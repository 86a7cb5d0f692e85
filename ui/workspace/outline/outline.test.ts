// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { activeHeading, entryIndent, headingSet, readEntries } from './outline';

function scrollerWith(html: string): HTMLElement {
  const scroller = document.createElement('div');
  scroller.innerHTML = html;
  return scroller;
}

describe('reading the headings', () => {
  test('levels 1 to 4 of the document element, in order, trimmed; h5 and h6 left out', () => {
    const scroller = scrollerWith(
      '<h1>outside</h1><article class="markdown-body"><div><h1> A <code>b</code> </h1><h5>five</h5><h2>Same</h2><h4>Four</h4><h6>six</h6><h2>Same</h2></div></article>',
    );
    expect(readEntries(headingSet(scroller))).toEqual([
      { level: 1, text: 'A b', idx: 0 },
      { level: 2, text: 'Same', idx: 1 },
      { level: 4, text: 'Four', idx: 2 },
      { level: 2, text: 'Same', idx: 3 },
    ]);
  });

  test('without a document element, the headings of the scroll area', () => {
    expect(headingSet(scrollerWith('<h3>x</h3><h2>y</h2>')).map((h) => h.textContent)).toEqual(['x', 'y']);
  });

  test.each([
    // [levels in the list, level, left padding]
    [[2, 3], 2, 14],
    [[2, 3], 3, 26],
    [[1, 2, 3, 4], 4, 50],
    [[3, 4, 3], 4, 26],
  ])('levels %j: an entry of level %i is indented %i px', (levels, level, px) => {
    const entries = levels.map((l, idx) => ({ level: l as 1, text: '', idx }));
    expect(entryIndent(level, entries)).toBe(px);
  });
});

describe('the active heading', () => {
  // Headings whose tops are at the given distances from the top of the window; the scroll
  // area's top is at 50 px.
  function headingsAt(tops: number[]): { list: Element[]; measured: () => number } {
    let measured = 0;
    const list = tops.map((top) => {
      const el = document.createElement('h2');
      el.getBoundingClientRect = () => {
        measured++;
        return { top, bottom: top + 20, left: 0, right: 0, width: 0, height: 20, x: 0, y: top, toJSON: () => ({}) };
      };
      return el;
    });
    return { list, measured: () => measured };
  }

  test.each([
    // [heading tops, active index]
    [[149, 400], 0], // 99 px below the top of the area
    [[150, 400], -1], // 100 px: not yet
    [[-500, 149, 150], 1],
    [[-500, 20, 150], 1],
    [[-900, -500, -20], 2], // scrolled past: the last one above still counts
    [[200, 300], -1],
    [[], -1],
  ])('tops %j → %i', (tops, expected) => {
    expect(activeHeading(headingsAt(tops).list, 50)).toBe(expected);
  });

  test('2,000 headings are found with a handful of measurements', () => {
    const { list, measured } = headingsAt(Array.from({ length: 2000 }, (_, i) => i * 40 - 40_000));
    expect(activeHeading(list, 0)).toBe(1002);
    expect(measured()).toBeLessThanOrEqual(12);
  });
});
