// Rewritten patterns must match exactly as the originals do: same index, same text, same
// captures, on inputs that exercise every rewritten construct.
import { describe, expect, test } from 'vitest';
import { isOptionalGroup, isSingleSequence, rewriteForJit } from './regexForJit';

describe('rewriteForJit', () => {
  test.each([
    ['(?:ab){1,3}', '(?:ab)(?:ab){0,2}'],
    ['(?:a|b){2}c', '(?:a|b)(?:a|b)c'],
    ['(?:a|b){2,}?', '(?:a|b)(?:a|b)(?:a|b)*?'],
    ['x(?:(?:y)z)w', 'xyzw'],
    ['(?:a|b)c', '(?:a|b)c'],
    ['(a){2}', '(a){2}'],
    ['(?:(a)b){1,2}', '(?:(a)b){1,2}'],
    ['(?:ab){0,3}', '(?:ab){0,3}'],
    ['(?=ab){1}', '(?=ab){1}'],
    ['[(?:)]{2}\\(?:a\\)', '[(?:)]{2}\\(?:a\\)'],
    ['\\d(?:1)', '\\d(?:1)'],
    ['\\x4(?:1)', '\\x4(?:1)'],
    ['\\c(?:A)', '\\c(?:A)'],
    ['\\.(?:x)y', '\\.xy'],
    ['(?:\\x4)1', '(?:\\x4)1'],
    ['a(?:b)*', 'a(?:b)*'],
    ['(?:a){20}', '(?:a){20}'],
    ['a)b', 'a)b'],
  ])('%s is written %s', (source, expected) => {
    expect(rewriteForJit(source)).toBe(expected);
  });

  const cases: [string, string, string[]][] = [
    ['(^|[^a-z])(?:(?:[a-z]{1,3}\\.){1,4}(?:com|org))(?:[/?#](?:[a-z]|\\((?:[a-z]){1,5}\\)){1,20}|\\/)?', 'gi', [
      'www.example.com', 'x a.b.c.d.e.org/(abc)d', 'foo.org/', 'a.com?q', 'no link', 'ab.cd.ef.gh.ij.kl.com',
    ]],
    ['(?:(?:ab|a)(?:b|c)){2,3}?d', 'g', ['abcabd', 'ababababd', 'acacd', 'abd']],
    ['(\\d)(?:x(?:y)){1,2}\\1', '', ['1xyxy1', '2xy2', '3xyxyxy3']],
    ['(?:[)(]|\\)){2,4}', 'g', [')(()', '(', '))))))']],
  ];
  test.each(cases)('/%s/%s matches alike', (source, flags, inputs) => {
    const original = new RegExp(source, flags);
    const rewritten = new RegExp(rewriteForJit(source), flags);
    expect(rewritten.source).not.toBe(original.source);
    for (const input of inputs) {
      const all = (re: RegExp) => (re.global ? [...input.matchAll(re)] : [re.exec(input)]).map((m) => m && [m.index, ...m]);
      expect(all(rewritten), input).toEqual(all(original));
    }
  });

  test('a pattern is one sequence only when no alternative stands outside a group', () => {
    expect(isSingleSequence('a(?:b|c)d')).toBe(true);
    expect(isSingleSequence('a|b')).toBe(false);
    expect(isSingleSequence('[|]\\|')).toBe(true);
    expect(isSingleSequence('(a')).toBe(false);
  });

  test.each([
    ['(?:[/?#]x|\\/)?', true],
    ['(?:a)b(?:c)?', false],
    ['(?:a|b)??', false],
    ['(?:a)|(?:b)?', false],
    ['(a)?', false],
  ])('%s is an optional group: %s', (source, expected) => {
    expect(isOptionalGroup(source)).toBe(expected);
  });
});
