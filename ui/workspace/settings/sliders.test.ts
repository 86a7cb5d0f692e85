import { describe, expect, it } from 'vitest';
import { DEFAULT_TYPOGRAPHY } from '../state/types';
import { displayValue, SLIDERS } from './sliders';

const spec = (field: string) => SLIDERS.find((s) => s.field === field)!;

describe('slider value display', () => {
  it.each([
    ['fontSize', 16, '16px'],
    ['fontSize', 22, '22px'],
    ['lineHeight', 1.85, '1.9'],
    ['lineHeight', 2, '2.0'],
    ['lineHeight', 1.4, '1.4'],
    ['blockSpacing', 1, '1.0em'],
    ['blockSpacing', 0.5, '0.5em'],
  ])('%s at %s reads %s', (field, value, text) => {
    expect(displayValue(value, spec(field))).toBe(text);
  });

  it('shows two decimals for a step finer than 0.1', () => {
    expect(displayValue(1.25, { step: 0.05, unit: 'em' })).toBe('1.25em');
  });

  it('has a slider for every typography field whose range holds the default', () => {
    expect(SLIDERS.map((s) => s.field).sort()).toEqual(Object.keys(DEFAULT_TYPOGRAPHY).sort());
    for (const s of SLIDERS) expect(DEFAULT_TYPOGRAPHY[s.field]).toBeGreaterThanOrEqual(s.min);
    for (const s of SLIDERS) expect(DEFAULT_TYPOGRAPHY[s.field]).toBeLessThanOrEqual(s.max);
  });
});
