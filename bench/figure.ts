// One machine-readable line per figure, for bench/run-all to gather into its table:
//   BENCH-FIGURE {"section":…,"figure":…,"value":…,"unit":…,"anchor":…,"anchorValue":…,"goal":…}
// The benches print these besides their own readable output.

export interface Figure {
  /** The bench's section in bench/run-all (startup, convert, folder, search, open, pdf, editor, idle, review). */
  section: string;
  /** What was measured, in a few words. */
  figure: string;
  value: number;
  unit: string;
  /** What the figure is compared with, when it is compared with something. */
  anchor?: string;
  anchorValue?: number;
  /** The goal, as text (e.g. "≤ 1.5× anchor", "< 1 %"). */
  goal?: string;
}

export const FIGURE_PREFIX = 'BENCH-FIGURE ';

export function figure(f: Figure): void {
  console.log(FIGURE_PREFIX + JSON.stringify(f));
}
