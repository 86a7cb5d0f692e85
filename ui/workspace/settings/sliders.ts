// The three reading-typography sliders of the settings panel and how each shows its value.
import type { Typography } from '../state/types';

export interface SliderSpec {
  field: keyof Typography;
  label: string;
  min: number;
  max: number;
  step: number;
  unit: string;
}

export const SLIDERS: readonly SliderSpec[] = [
  { field: 'fontSize', label: 'typo.fontSize', min: 13, max: 22, step: 1, unit: 'px' },
  { field: 'lineHeight', label: 'typo.lineHeight', min: 1.4, max: 2.4, step: 0.1, unit: '' },
  { field: 'blockSpacing', label: 'typo.blockSpacing', min: 0.5, max: 2, step: 0.1, unit: 'em' },
];

/**
 * The value beside a slider: as it is for a whole-number step, else with one decimal (two
 * when the step is finer than 0.1), then the unit. Rounding is for display only.
 */
export function displayValue(value: number, spec: Pick<SliderSpec, 'step' | 'unit'>): string {
  const text = Number.isInteger(spec.step) ? String(value) : value.toFixed(spec.step < 0.1 ? 2 : 1);
  return text + spec.unit;
}
