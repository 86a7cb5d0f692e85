// Widths of the explorer column while it is dragged.
export const MIN_SIDEBAR_WIDTH = 180;
export const MAX_SIDEBAR_WIDTH = 400;

/** The width for a drag that started at `startWidth` and has moved the pointer by `dx` px. */
export function dragWidth(startWidth: number, dx: number): number {
  return Math.min(MAX_SIDEBAR_WIDTH, Math.max(MIN_SIDEBAR_WIDTH, Math.round(startWidth + dx)));
}
