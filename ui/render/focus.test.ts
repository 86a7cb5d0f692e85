// @vitest-environment jsdom
import { expect, test } from 'vitest';
import { FOCUS_ACTIVE, FOCUS_BLOCK, makeFocusHook } from './focus';
import { renderMarkdown } from './markdown';

function content(): HTMLElement {
  const el = document.createElement('div');
  el.innerHTML = renderMarkdown('# Title\n\ntext with **bold**\n\n- one\n- two\n\n> [!NOTE]\n> inside\n\n---\n');
  document.body.replaceChildren(el);
  return el;
}

const move = (target: Element) => target.dispatchEvent(new MouseEvent('mousemove', { bubbles: true }));
const marked = (el: HTMLElement) => Array.from(el.querySelectorAll(`.${FOCUS_BLOCK}`), (e) => e.tagName + (e.className.includes('callout') ? '.callout' : ''));

test('the nearest block under the pointer is the only one marked; empty space marks none', () => {
  const el = content();
  makeFocusHook(true)(el);
  expect(el.classList.contains(FOCUS_ACTIVE)).toBe(true);
  expect(marked(el)).toEqual([]);
  const cases: [Element, string[]][] = [
    [el.querySelector('strong')!, ['P']],
    [el.querySelectorAll('li')[1]!, ['LI']],
    [el.querySelector('.callout-title') ?? el.querySelector('.callout')!, ['BLOCKQUOTE.callout']],
    [el.querySelector('h1')!, ['H1']],
    [el.querySelector('hr')!, []],
    [el, []],
  ];
  for (const [target, expected] of cases) {
    move(target);
    expect(marked(el)).toEqual(expected);
  }
});

test.each(['mouseover', 'mousedown'])('a %s marks the block as a move does (the pointer may rest while the page moves)', (type) => {
  const el = content();
  makeFocusHook(true)(el);
  el.querySelectorAll('li')[1]!.dispatchEvent(new MouseEvent(type, { bubbles: true }));
  expect(marked(el)).toEqual(['LI']);
});

test('the undo removes both classes and stops tracking; focus mode off places nothing', () => {
  const el = content();
  const undo = makeFocusHook(true)(el)!;
  move(el.querySelector('h1')!);
  undo();
  move(el.querySelector('p')!);
  expect([el.classList.contains(FOCUS_ACTIVE), marked(el)]).toEqual([false, []]);
  expect(makeFocusHook(false)(el)).toBeUndefined();
  expect(el.classList.contains(FOCUS_ACTIVE)).toBe(false);
});
