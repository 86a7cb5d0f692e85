// The decoration pass: one ordered list of steps that run on the content element after every
// insertion of rendered HTML. Some steps belong to the rendered view (spacing, colouring,
// images); the others are handed in by the features that lay their marks over the document.
//
// A hook may return a function that undoes what it placed; it is called before the same step
// runs again and when the view goes away.

export type DecorationHook = (content: HTMLElement) => unknown;

/**
 * The order of the steps. Spacing comes first so that every later step sees the text as it is
 * shown: a search run before it would look for text that is about to change, and its marks
 * would split the very text nodes the spacing must see whole. Colouring finishes later,
 * asynchronously; the search runs once more when it does (see `RenderedView`). The heading
 * reader comes last, after review marks have placed or removed their ghost blocks.
 */
export const DECORATION_ORDER = ['cjk', 'search', 'highlight', 'images', 'focus', 'review', 'headings'] as const;

export type DecorationStep = (typeof DECORATION_ORDER)[number];

export type DecorationHooks = Partial<Record<DecorationStep, DecorationHook>>;

/** Runs the steps of a rendered view and remembers which hook each step last ran. */
export class DecorationPass {
  private ran = new Map<DecorationStep, DecorationHook | undefined>();
  private undo = new Map<DecorationStep, () => void>();

  /** Every step, in order, on content that was just inserted. */
  runAll(content: HTMLElement, hooks: DecorationHooks): void {
    for (const step of DECORATION_ORDER) this.run(step, content, hooks[step]);
  }

  /**
   * Only the steps whose hook changed since they last ran, in order, on the current content.
   * The heading reader also runs after the review step: its ghosts add and remove top-level
   * blocks, while search marks and focus classes change only the inside of blocks.
   */
  runChanged(content: HTMLElement, hooks: DecorationHooks): void {
    let reviewRan = false;
    for (const step of DECORATION_ORDER) {
      const hook = hooks[step];
      const unchanged = this.ran.has(step) && this.ran.get(step) === hook;
      if (unchanged && !(step === 'headings' && reviewRan)) continue;
      this.run(step, content, hook);
      if (step === 'review') reviewRan = true;
    }
  }

  /** One step again with its current hook (the search after colouring has arrived). */
  rerun(step: DecorationStep, content: HTMLElement, hooks: DecorationHooks): void {
    this.run(step, content, hooks[step]);
  }

  /** Undoes every step; the view goes away. */
  dispose(): void {
    for (const undo of this.undo.values()) undo();
    this.undo.clear();
    this.ran.clear();
  }

  private run(step: DecorationStep, content: HTMLElement, hook: DecorationHook | undefined): void {
    this.undo.get(step)?.();
    this.undo.delete(step);
    this.ran.set(step, hook);
    const undo = hook?.(content);
    if (typeof undo === 'function') this.undo.set(step, undo as () => void);
  }
}
