// The colour themes: ids in settings-panel order, their swatches, and the cycle of the
// theme menu command. The colours themselves live in themes.css, keyed by data-theme.

export const THEMES = [
  { id: 'light', swatch: '#f8f8f8' },
  { id: 'paper', swatch: '#f5f0e8' },
  { id: 'mint', swatch: '#eef5f0' },
  { id: 'sepia', swatch: '#f1e7d0' },
  { id: 'forest-day', swatch: '#f3e8cb' },
  { id: 'forest-night', swatch: '#1a2a22' },
  { id: 'dark', swatch: '#161311' },
] as const;

export type ThemeId = (typeof THEMES)[number]['id'];

const CYCLE: readonly string[] = ['paper', 'light', 'mint', 'sepia', 'forest-day', 'forest-night', 'dark'];

/** The theme after `current` in the cycle; an unknown id gives "paper". */
export function nextTheme(current: string): string {
  const at = CYCLE.indexOf(current);
  return at < 0 ? 'paper' : CYCLE[(at + 1) % CYCLE.length]!;
}

export function applyTheme(id: string): void {
  document.documentElement.setAttribute('data-theme', id);
}
