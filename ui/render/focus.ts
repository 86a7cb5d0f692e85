// Focus mode over the rendered document: every top-level block is dimmed except the one the
// pointer is over. The dimming itself is in the style sheet; this step keeps the classes.

export const FOCUS_ACTIVE = 'focus-mode-active';
export const FOCUS_BLOCK = 'focus-block-active';
/** The elements that count as a block under the pointer. */
export const FOCUS_BLOCKS = 'p, h1, h2, h3, h4, h5, h6, li, blockquote, pre, table, .callout';

/** The element that should carry the block class for a pointer over `target`, or null. */
export function focusTarget(content: HTMLElement, target: EventTarget | null): Element | null {
  if (!(target instanceof Element) || !content.contains(target)) return null;
  const block = target.closest(FOCUS_BLOCKS);
  return block && content.contains(block) ? block : null;
}

/**
 * The decoration step for focus mode. While `on`, the content element carries
 * `focus-mode-active` and the block under the pointer `focus-block-active`; the undo it returns
 * removes both classes and the pointer tracking (mode switched off, edit mode, a new insertion).
 */
export function makeFocusHook(on: boolean): (content: HTMLElement) => (() => void) | undefined {
  return (content) => {
    if (!on) return undefined;
    content.classList.add(FOCUS_ACTIVE);
    let current: Element | null = null;
    const mark = (next: Element | null) => {
      if (next === current) return;
      current?.classList.remove(FOCUS_BLOCK);
      next?.classList.add(FOCUS_BLOCK);
      current = next;
    };
    const onMove = (e: MouseEvent) => mark(focusTarget(content, e.target));
    const onLeave = () => mark(null);
    // A pointer that rests while the mode starts, or while the document moves under it, sends
    // no move: entering a block and pressing on one count as well.
    const events = ['mousemove', 'mouseover', 'mousedown'] as const;
    for (const type of events) content.addEventListener(type, onMove);
    content.addEventListener('mouseleave', onLeave);
    mark(focusTarget(content, hoveredIn(content)));
    return () => {
      for (const type of events) content.removeEventListener(type, onMove);
      content.removeEventListener('mouseleave', onLeave);
      content.classList.remove(FOCUS_ACTIVE);
      for (const el of Array.from(content.querySelectorAll(`.${FOCUS_BLOCK}`))) el.classList.remove(FOCUS_BLOCK);
    };
  };
}

/**
 * The innermost element under the pointer within `content`, or null: found by going down
 * through the hovered child at each level, so that a long document is not matched whole.
 */
function hoveredIn(content: HTMLElement): Element | null {
  if (!content.matches(':hover')) return null;
  let at: Element = content;
  for (let next = at.querySelector(':scope > :hover'); next; next = at.querySelector(':scope > :hover')) at = next;
  return at === content ? null : at;
}
