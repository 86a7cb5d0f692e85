// Code colours against their background in every theme: every colour a code token can take
// comes from the theme's properties, and each reaches WCAG AA (4.5:1) against the code
// background (or, for additions and deletions, against their own background).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { THEMES } from '../workspace/theme/themes';

const read = (...parts: string[]) => readFileSync(join(process.cwd(), 'ui', ...parts), 'utf8');
const THEME_SHEET = read('workspace', 'theme', 'themes.css');
const TOKEN_SHEETS = { 'document.css': read('render', 'document.css'), 'highlight.css': read('assets', 'public', 'highlight.css') };

interface Rule {
  selectors: string[];
  declarations: Map<string, string>;
}

/** The rules of a flat style sheet (nested blocks yield their inner rules). */
function rules(css: string): Rule[] {
  const out: Rule[] = [];
  for (const m of css.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const declarations = new Map<string, string>();
    for (const d of m[2]!.split(';')) {
      const at = d.indexOf(':');
      if (at > 0) declarations.set(d.slice(0, at).trim(), d.slice(at + 1).trim());
    }
    out.push({ selectors: m[1]!.split(',').map((s) => s.trim()), declarations });
  }
  return out;
}

/** The custom properties of a theme: plain :root rules, then the rules naming the theme, in sheet order. */
function themeProperties(theme: string): Map<string, string> {
  const props = new Map<string, string>();
  for (const rule of rules(THEME_SHEET)) {
    if (!rule.selectors.some((s) => s === ':root' || s === `:root[data-theme="${theme}"]`)) continue;
    for (const [name, value] of rule.declarations) if (name.startsWith('--')) props.set(name, value);
  }
  return props;
}

function resolve(value: string, props: Map<string, string>, seen = 0): string {
  const m = /^var\((--[\w-]+)\)$/.exec(value);
  if (!m) return value;
  const next = props.get(m[1]!);
  if (next === undefined || seen > 10) throw new Error(`${m[1]} is not defined`);
  return resolve(next, props, seen + 1);
}

function luminance(hex: string): number {
  let h = hex.replace('#', '');
  if (h.length === 3) h = [...h].map((c) => c + c).join('');
  if (!/^[0-9a-f]{6}$/i.test(h)) throw new Error(`${hex} is not an opaque colour`);
  const [r, g, b] = [0, 2, 4].map((i) => {
    const v = parseInt(h.slice(i, i + 2), 16) / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
}

/** Every rule that colours code tokens, with where it stands. */
const tokenRules = Object.entries(TOKEN_SHEETS).flatMap(([sheet, css]) =>
  rules(css)
    .filter((r) => r.selectors.some((s) => s.includes('.hljs')) && (r.declarations.has('color') || r.declarations.has('background-color')))
    .map((r) => ({ sheet, ...r })),
);

describe('code colours', () => {
  it('come only from theme properties', () => {
    expect(tokenRules.length).toBeGreaterThan(10);
    const fixed = tokenRules.flatMap((r) =>
      ['color', 'background-color']
        .filter((p) => r.declarations.has(p) && !/^var\(--[\w-]+\)$/.test(r.declarations.get(p)!))
        .map((p) => `${r.sheet}: ${r.selectors.join(', ')} { ${p}: ${r.declarations.get(p)} }`),
    );
    expect(fixed).toEqual([]);
  });

  it.each(THEMES.map((t) => t.id))('reach 4.5:1 against the code background in the %s theme', (theme) => {
    const props = themeProperties(theme);
    const codeBg = resolve('var(--code-bg)', props);
    const failures: string[] = [];
    const check = (what: string, colour: string, background: string) => {
      const ratio = contrast(colour, background);
      if (ratio < 4.5) failures.push(`${what}: ${colour} on ${background} is ${ratio.toFixed(2)}:1`);
    };
    check('code text', resolve('var(--code-text)', props), codeBg);
    for (const rule of tokenRules) {
      const colour = rule.declarations.get('color');
      if (!colour) continue;
      const background = rule.declarations.get('background-color');
      check(rule.selectors.join(', '), resolve(colour, props), background ? resolve(background, props) : codeBg);
    }
    expect(failures).toEqual([]);
  });
});
