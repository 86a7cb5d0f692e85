// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { blocksSimilar, diffBlocks, matchBlocks, splitBlocks, type Block } from './diff';

function block(tag: string, text: string): Block {
  return { tag, text, sig: `${tag}\u0000${text}`, html: `<${tag}>${text}</${tag}>` };
}

function paragraphs(count: number, prefix = 'b'): string {
  return Array.from({ length: count }, (_, i) => `<p>${prefix}${i}</p>`).join('\n');
}

const TEN = 'one two three four five six seven eight nine ten';

describe('splitBlocks', () => {
  it('takes the element children only, with normalised text, identity and outer HTML', () => {
    const blocks = splitBlocks('stray text\n<H2>Title  <em>here</em></H2>\n<p>\n  a\n\tb  </p>\n');
    expect(blocks).toEqual([
      { tag: 'h2', text: 'Title here', sig: 'h2\u0000Title here', html: '<h2>Title  <em>here</em></h2>' },
      { tag: 'p', text: 'a b', sig: 'p\u0000a b', html: '<p>\n  a\n\tb  </p>' },
    ]);
  });
});

describe('blocksSimilar', () => {
  it.each([
    ['different tags', block('p', 'a b'), block('h2', 'a b'), false],
    ['both empty', block('p', ''), block('p', ''), true],
    ['one empty', block('p', ''), block('p', 'a'), false],
    ['2 shared of 5 words is 0.4', block('p', 'a b c'), block('p', 'a b d e'), true],
    ['2 shared of 6 words is below 0.4', block('p', 'a b c'), block('p', 'a b d e f'), false],
    ['repeated words count once', block('p', 'a a a b'), block('p', 'a b b c d'), true],
    ['one word added to ten', block('p', TEN), block('p', `${TEN} eleven`), true],
  ])('%s', (_name, a, b, similar) => {
    expect(blocksSimilar(a, b)).toBe(similar);
  });
});

describe('matchBlocks', () => {
  it('aligns a longest common subsequence, ties moving past the baseline block', () => {
    const [a, b, c, d] = ['a', 'b', 'c', 'd'].map((t) => block('p', t));
    expect(matchBlocks([], [a])).toEqual([]);
    expect(matchBlocks([a], [])).toEqual([]);
    expect(matchBlocks([a, b, c, d], [a, c, d])).toEqual([[0, 0], [2, 1], [3, 2]]);
    // Two alignments of length 1: the tie skips the baseline's "a" and keeps "b".
    expect(matchBlocks([a, b], [b, a])).toEqual([[1, 0]]);
  });
});

describe('diffBlocks', () => {
  interface Case {
    name: string;
    baseline: string;
    current: string;
    marks: Array<[number, 'added' | 'modified']>;
    removals: Array<[number, string]>;
  }
  const cases: Case[] = [
    {
      name: 'white space changed inside a paragraph',
      baseline: '<p>one two\nthree</p>',
      current: '<p>one  two three</p>',
      marks: [],
      removals: [],
    },
    {
      name: 'one word added to a paragraph of ten',
      baseline: `<h1>T</h1><p>${TEN}</p>`,
      current: `<h1>T</h1><p>${TEN} eleven</p>`,
      marks: [[1, 'modified']],
      removals: [],
    },
    {
      name: 'a paragraph rewritten completely',
      baseline: '<p>a</p><p>old words here</p><p>z</p>',
      current: '<p>a</p><p>completely new text</p><p>z</p>',
      marks: [[1, 'added']],
      removals: [[1, '<p>old words here</p>']],
    },
    {
      name: 'a paragraph turned into a heading',
      baseline: '<p>Same words</p>',
      current: '<h2>Same words</h2>',
      marks: [[0, 'added']],
      removals: [[0, '<p>Same words</p>']],
    },
    {
      name: 'blocks without text differing only in attributes',
      baseline: '<p><img src="a.png"></p><hr>',
      current: '<p><img src="b.png" alt=""></p><hr>',
      marks: [],
      removals: [],
    },
    {
      name: 'a block moved to the end',
      baseline: '<p>alpha</p><p>beta</p><p>gamma</p>',
      current: '<p>beta</p><p>gamma</p><p>alpha</p>',
      marks: [[2, 'added']],
      removals: [[0, '<p>alpha</p>']],
    },
    {
      name: 'the last paragraph deleted',
      baseline: '<p>a</p><p>b</p>',
      current: '<p>a</p>',
      marks: [],
      removals: [[1, '<p>b</p>']],
    },
    {
      name: 'an empty baseline',
      baseline: '',
      current: '<h1>T</h1><p>x</p>',
      marks: [[0, 'added'], [1, 'added']],
      removals: [],
    },
    {
      name: 'everything deleted',
      baseline: '<p>a</p><p>b</p>',
      current: '',
      marks: [],
      removals: [[0, '<p>a</p>'], [0, '<p>b</p>']],
    },
    {
      name: 'each new block claims the first similar vanished block; the rest are removals before the gap',
      baseline: '<p>x</p><p>alpha beta gamma</p><p>gone entirely</p><p>delta epsilon zeta</p><p>y</p>',
      current: '<p>x</p><p>delta epsilon zeta eta</p><p>brand new</p><p>alpha beta gamma theta</p><p>y</p>',
      marks: [[1, 'modified'], [2, 'added'], [3, 'modified']],
      removals: [[1, '<p>gone entirely</p>']],
    },
    {
      name: 'a vanished block is not claimed twice',
      baseline: '<p>a</p><p>one two three</p><p>z</p>',
      current: '<p>a</p><p>one two three four</p><p>one two three five</p><p>z</p>',
      marks: [[1, 'modified'], [2, 'added']],
      removals: [],
    },
  ];

  it.each(cases)('$name', ({ baseline, current, marks, removals }) => {
    const diff = diffBlocks(current, baseline);
    expect({ marks: [...diff.marks], removals: diff.removals, tooLarge: diff.tooLarge }).toEqual({
      marks,
      removals: removals.map(([beforeIndex, html]) => ({ beforeIndex, html })),
      tooLarge: false,
    });
  });

  it('refuses more than 4,000,000 block pairs', () => {
    const refused = diffBlocks(paragraphs(2000), paragraphs(2001, 'c'));
    expect(refused).toEqual({ marks: new Map(), removals: [], tooLarge: true });
    const atLimit = diffBlocks(paragraphs(2000), paragraphs(2000));
    expect(atLimit.tooLarge).toBe(false);
    expect(atLimit.marks.size + atLimit.removals.length).toBe(0);
  });
});
