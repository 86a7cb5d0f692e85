// The reading typography: the three values the settings panel changes and the document sheet
// carries inline. The editor never receives them.
import type { CSSProperties } from 'react';

export interface Typography {
  fontSize: number;
  lineHeight: number;
  blockSpacing: number;
}

export const DEFAULT_TYPOGRAPHY: Typography = { fontSize: 16, lineHeight: 1.85, blockSpacing: 1 };

/** The inline style of the document sheet for a typography. */
export function sheetStyle(typography: Typography): CSSProperties {
  return {
    fontSize: `${typography.fontSize}px`,
    lineHeight: String(typography.lineHeight),
    '--block-spacing': `${typography.blockSpacing}em`,
  } as CSSProperties;
}
