import { describe, expect, it } from 'vitest';
import { centredPosition, clampPosition, DragGuard, draggedPosition, PANEL_HEIGHT, PANEL_WIDTH } from './geometry';

const win = { width: 1200, height: 800 };
const panel = { width: PANEL_WIDTH, height: PANEL_HEIGHT };

describe('settings panel position', () => {
  it.each([
    ['a large window', { width: 1200, height: 800 }, { left: 320, top: 130 }],
    ['a window smaller than the panel', { width: 400, height: 300 }, { left: 0, top: 0 }],
    ['a window narrower only', { width: 500, height: 900 }, { left: 0, top: 180 }],
  ])('starts centred in %s', (_, size, expected) => {
    expect(centredPosition(size)).toEqual(expected);
  });

  it.each([
    ['past the left and top edges', { left: -50, top: -20 }, { left: 0, top: 0 }],
    ['past the right and bottom edges', { left: 900, top: 700 }, { left: 640, top: 260 }],
    ['inside', { left: 100, top: 50 }, { left: 100, top: 50 }],
    ['exactly in the bottom-right corner', { left: 640, top: 260 }, { left: 640, top: 260 }],
  ])('is kept inside the window when moved %s', (_, pos, expected) => {
    expect(clampPosition(pos, panel, win)).toEqual(expected);
  });

  it('keeps the header reachable when the panel is larger than the window', () => {
    expect(clampPosition({ left: 30, top: 30 }, panel, { width: 500, height: 400 })).toEqual({ left: 0, top: 0 });
  });

  it('follows the pointer by its travel, clamped with the measured size', () => {
    const start = { left: 320, top: 130 };
    expect(draggedPosition(start, { x: 400, y: 150 }, { x: 350, y: 170 }, panel, win)).toEqual({ left: 270, top: 150 });
    // A shorter measured panel may go lower than the fallback height allows.
    expect(draggedPosition(start, { x: 0, y: 0 }, { x: 2000, y: 2000 }, { width: 560, height: 500 }, win)).toEqual({ left: 640, top: 300 });
  });
});

describe('press outside the panel', () => {
  function guard() {
    const pending: (() => void)[] = [];
    const g = new DragGuard((run) => pending.push(run));
    return { g, tick: () => pending.splice(0).forEach((run) => run()) };
  }

  it.each([
    ['with no drag', [] as string[], true],
    ['during a drag', ['begin'], false],
    ['at the release of a drag (its click outside follows)', ['begin', 'end'], false],
    ['just after the release', ['begin', 'end', 'tick'], true],
    ['after a release with no drag before it', ['end'], true],
    ['during a second drag begun before the first release settled', ['begin', 'end', 'begin', 'tick'], false],
  ])('%s: closes = %s', (_, steps, closes) => {
    const { g, tick } = guard();
    for (const step of steps) step === 'tick' ? tick() : step === 'begin' ? g.begin() : g.end();
    expect(g.pressOutsideCloses()).toBe(closes);
  });
});
