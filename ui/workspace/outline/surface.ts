// What the rendered view tells the outline beside it: its scroll area, and each time the
// top-level blocks of the document were replaced (insertion, review ghosts).

export class DocumentSurface {
  private scroller: HTMLElement | null = null;
  private version = 0;
  private listeners = new Set<() => void>();

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Changes whenever the headings must be read again. */
  readonly snapshot = (): number => this.version;

  currentScroller(): HTMLElement | null {
    return this.scroller;
  }

  /** For the rendered view: its scroll area, or null when it goes away (edit mode). */
  readonly setScroller = (scroller: HTMLElement | null): void => {
    if (scroller === this.scroller) return;
    this.scroller = scroller;
    // Without a scroll area the list stays as it was until a document is shown again.
    if (scroller) this.changed();
  };

  /** The decoration step that runs last: the document's blocks are in place. */
  readonly headingsHook = (): void => this.changed();

  private changed(): void {
    this.version++;
    for (const listener of this.listeners) listener();
  }
}
