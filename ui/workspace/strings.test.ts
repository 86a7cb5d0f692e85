import { describe, expect, it } from 'vitest';
import { lookup, STRINGS } from './strings';

describe('string table', () => {
  it('has the same 74 non-empty keys in both languages', () => {
    const zh = Object.keys(STRINGS.zh!).sort();
    expect(zh).toHaveLength(74);
    expect(Object.keys(STRINGS.en!).sort()).toEqual(zh);
    for (const lang of ['zh', 'en']) for (const key of zh) expect(STRINGS[lang]![key], `${lang} ${key}`).toBeTruthy();
  });

  it.each([
    ['zh', 'welcome.new', '新建笔记'],
    ['en', 'welcome.new', 'New Note'],
    ['en', 'theme.forest-night', 'Moonlit'],
    // a stored language without a table of its own reads Chinese
    ['fr', 'welcome.new', '新建笔记'],
    ['constructor', 'welcome.new', '新建笔记'],
    ['en', 'no.such.key', 'no.such.key'],
    ['en', 'toString', 'toString'],
  ])('%s %s → %s', (lang, key, text) => {
    expect(lookup(lang, key)).toBe(text);
  });

  it('falls back to Chinese for a missing or empty text, and to the key when Chinese has none', () => {
    const table = { zh: { a: '甲', b: '乙', c: '' }, en: { a: 'A', b: '' } };
    expect([lookup('en', 'a', table), lookup('en', 'b', table), lookup('en', 'c', table), lookup('en', 'd', table)]).toEqual([
      'A',
      '乙',
      'c',
      'd',
    ]);
  });
});
