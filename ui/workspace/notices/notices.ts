// Short, non-blocking messages for the window ("File not found: …", "Saved"), shown at the
// bottom of the window and gone by themselves after a few seconds. Any workspace code may
// post one with `showNotice`; the `Notices` component draws them.
//
// The list lives outside React so code that is not a component (openers, savers, watches)
// can post without a hook. A window has one page, so one default center serves it; tests
// make their own.

export type NoticeKind = 'info' | 'error';

export interface NoticeAction {
  /** The button's text. */
  label: string;
  /** Runs when the button is pressed; the notice is dismissed first. */
  run: () => void;
}

export interface Notice {
  id: number;
  text: string;
  kind: NoticeKind;
  /** An optional button, for a notice that offers a next step. */
  action?: NoticeAction;
}

export interface NoticeOptions {
  action?: NoticeAction;
}

/** How long a notice stays before it fades, in milliseconds. */
export const NOTICE_LIFETIME_MS = 6000;
/** At most this many notices are shown; a newer one pushes the oldest out. */
export const NOTICE_LIMIT = 3;

type Listener = (notices: readonly Notice[]) => void;

export class NoticeCenter {
  private notices: readonly Notice[] = [];
  private readonly timers = new Map<number, ReturnType<typeof setTimeout>>();
  private readonly listeners = new Set<Listener>();
  private nextId = 1;
  /** While held (pointer over the notices, or focus inside them), nothing expires. */
  private held = false;

  constructor(
    private readonly lifetimeMs = NOTICE_LIFETIME_MS,
    private readonly limit = NOTICE_LIMIT,
  ) {}

  /** Oldest first. */
  list = (): readonly Notice[] => this.notices;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /**
   * Posts a notice and returns its id. The same text and kind posted again while it is still
   * shown is not stacked twice: the shown one starts its time afresh.
   */
  show = (text: string, kind: NoticeKind = 'info', options: NoticeOptions = {}): number => {
    const same = this.notices.find((n) => n.text === text && n.kind === kind && !n.action && !options.action);
    if (same) {
      this.notices = [...this.notices.filter((n) => n !== same), same];
      this.arm(same.id);
      this.emit();
      return same.id;
    }
    const notice: Notice = { id: this.nextId++, text, kind, ...(options.action ? { action: options.action } : {}) };
    const kept = [...this.notices, notice];
    for (const dropped of kept.slice(0, Math.max(0, kept.length - this.limit))) this.disarm(dropped.id);
    this.notices = kept.slice(-this.limit);
    this.arm(notice.id);
    this.emit();
    return notice.id;
  };

  dismiss = (id: number): void => {
    if (!this.notices.some((n) => n.id === id)) return;
    this.disarm(id);
    this.notices = this.notices.filter((n) => n.id !== id);
    this.emit();
  };

  /** Dismisses the newest notice; false when there is none. */
  dismissNewest = (): boolean => {
    const newest = this.notices[this.notices.length - 1];
    if (!newest) return false;
    this.dismiss(newest.id);
    return true;
  };

  /**
   * Stops the notices from expiring while the reader is looking at them or has focus in them;
   * on release each one gets its full time again.
   */
  hold = (on: boolean): void => {
    if (on === this.held) return;
    this.held = on;
    for (const n of this.notices) {
      if (on) this.disarm(n.id);
      else this.arm(n.id);
    }
  };

  clear = (): void => {
    for (const id of this.timers.keys()) this.disarm(id);
    this.notices = [];
    this.emit();
  };

  private arm(id: number): void {
    this.disarm(id);
    if (this.held) return;
    this.timers.set(
      id,
      setTimeout(() => this.dismiss(id), this.lifetimeMs),
    );
  }

  private disarm(id: number): void {
    const timer = this.timers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    this.timers.delete(id);
  }

  private emit(): void {
    for (const listener of [...this.listeners]) listener(this.notices);
  }
}

/** The window's notices. */
export const notices = new NoticeCenter();

/** Shows a short message at the bottom of the window; it fades after a few seconds. */
export function showNotice(text: string, kind: NoticeKind = 'info', options?: NoticeOptions): number {
  return notices.show(text, kind, options);
}

export function dismissNotice(id: number): void {
  notices.dismiss(id);
}
