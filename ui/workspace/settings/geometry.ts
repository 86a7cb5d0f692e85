// Where the settings panel sits: centred at start, moved by dragging its header, always kept
// inside the window, and the rule that a press outside it closes it unless a drag is going on.

export const PANEL_WIDTH = 560;
/** The panel's height before it has been measured. */
export const PANEL_HEIGHT = 540;

export interface Position {
  left: number;
  top: number;
}
export interface Size {
  width: number;
  height: number;
}

/** The start position: centred in the window, never above or left of it. */
export function centredPosition(win: Size): Position {
  return {
    left: Math.max(0, (win.width - PANEL_WIDTH) / 2),
    top: Math.max(0, (win.height - PANEL_HEIGHT) / 2),
  };
}

/**
 * The position moved inside the window: left between 0 and window width − panel width, top
 * between 0 and window height − panel height. A panel larger than the window keeps its
 * top-left corner (and so its header) in the window.
 */
export function clampPosition(pos: Position, panel: Size, win: Size): Position {
  const within = (v: number, max: number) => Math.min(Math.max(v, 0), Math.max(0, max));
  return { left: within(pos.left, win.width - panel.width), top: within(pos.top, win.height - panel.height) };
}

/** The position after the pointer travelled from `from` to `to` since the drag began at `start`. */
export function draggedPosition(
  start: Position,
  from: { x: number; y: number },
  to: { x: number; y: number },
  panel: Size,
  win: Size,
): Position {
  return clampPosition({ left: start.left + to.x - from.x, top: start.top + to.y - from.y }, panel, win);
}

/**
 * Tells whether a press outside the panel may close it. A drag counts until just after its
 * release: the button's release and the click the browser makes of it outside the panel
 * (the press was on the header, the release elsewhere) must not close what was just moved.
 */
export class DragGuard {
  private dragging = false;
  private releasing = false;

  constructor(private readonly later: (run: () => void) => void = (run) => setTimeout(run, 0)) {}

  begin(): void {
    this.dragging = true;
  }

  end(): void {
    if (!this.dragging) return;
    this.dragging = false;
    this.releasing = true;
    this.later(() => {
      this.releasing = false;
    });
  }

  get inDrag(): boolean {
    return this.dragging;
  }

  pressOutsideCloses(): boolean {
    return !this.dragging && !this.releasing;
  }
}
