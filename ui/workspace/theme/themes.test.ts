import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { nextTheme, THEMES } from './themes';

describe('theme cycle', () => {
  it.each([
    ['paper', 'light'],
    ['light', 'mint'],
    ['mint', 'sepia'],
    ['sepia', 'forest-day'],
    ['forest-day', 'forest-night'],
    ['forest-night', 'dark'],
    ['dark', 'paper'],
    ['', 'paper'],
    ['Dark', 'paper'],
    ['solarized', 'paper'],
  ])('after %j comes %s', (current, next) => {
    expect(nextTheme(current)).toBe(next);
  });

  it('visits every theme of the panel once per round', () => {
    const seen: string[] = [];
    let id = 'paper';
    for (let i = 0; i < THEMES.length; i++) seen.push((id = nextTheme(id)));
    expect(seen.sort()).toEqual(THEMES.map((t) => t.id).sort());
  });
});

describe('theme sheet', () => {
  const css = readFileSync(join(process.cwd(), 'ui', 'workspace', 'theme', 'themes.css'), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  /** The custom properties of each theme's own property set (a rule naming that theme alone). */
  const props = new Map<string, Set<string>>();
  for (const [, selectors, body] of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const themes = [...selectors!.matchAll(/:root\[data-theme="([\w-]+)"\]/g)].map((m) => m[1]!);
    if (themes.length !== 1) continue;
    const set = props.get(themes[0]!) ?? new Set<string>();
    for (const m of body!.matchAll(/(--[\w-]+)\s*:/g)) set.add(m[1]!);
    props.set(themes[0]!, set);
  }

  it('gives every theme the same complete set of properties', () => {
    // A property one theme leaves out would silently take the page's default (paper) colour.
    const all = new Set([...props.values()].flatMap((s) => [...s]));
    expect(all.size).toBeGreaterThan(30);
    for (const { id } of THEMES) expect([...all].filter((p) => !props.get(id)?.has(p)), id).toEqual([]);
    expect([...props.keys()].sort()).toEqual(THEMES.map((t) => t.id).sort());
  });
});
