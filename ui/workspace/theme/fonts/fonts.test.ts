// The chrome fonts are bundled from the font packages by relative paths: a sheet moved without
// regenerating them would ship a window that silently falls back to other fonts.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));

describe('fonts.css', () => {
  it('names only font files that exist, and some of each family', () => {
    const css = readFileSync(join(here, 'fonts.css'), 'utf8');
    const urls = [...css.matchAll(/url\(([^)]+)\)/g)].map((m) => m[1]!);
    expect(urls.some((u) => u.includes('/fredoka/'))).toBe(true);
    expect(urls.some((u) => u.includes('/zcool-kuaile/'))).toBe(true);
    expect(urls.filter((u) => !existsSync(join(here, u)))).toEqual([]);
  });
});
