// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { alignBlocks, blocksSimilar, diffBlockLists, diffBlocks, matchBlocks, splitBlocks, type Block, type BlockKey } from './diff';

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

  it('refuses renderings too large for the table that also differ in more than 2,000 blocks', () => {
    const refused = diffBlocks(paragraphs(2000), paragraphs(2001, 'c'));
    expect(refused).toEqual({ marks: new Map(), removals: [], tooLarge: true });
    const atLimit = diffBlocks(paragraphs(2000), paragraphs(2000));
    expect(atLimit.tooLarge).toBe(false);
    expect(atLimit.marks.size + atLimit.removals.length).toBe(0);
  });
});

describe('long documents', () => {
  // A deterministic stand-in for random choices, so a failure can be replayed.
  function lcg(seed: number) {
    let state = seed;
    return () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
  }
  const p = (text: string): BlockKey => ({ tag: 'p', text });

  it('marks scattered edits of 3,000 blocks (past the table bound) as a short document would be marked', () => {
    const before = Array.from({ length: 3000 }, (_, i) => p(`block ${i} with some words`));
    const after: BlockKey[] = [];
    const marks: Array<[number, string]> = [];
    const removals: Array<[number, number]> = [];
    before.forEach((block, i) => {
      if (i % 250 === 10) {
        marks.push([after.length, 'modified']);
        after.push(p(`${block.text} and more`));
      } else if (i % 300 === 20) {
        removals.push([after.length, i]);
      } else if (i % 400 === 30) {
        marks.push([after.length, 'added']);
        after.push(p(`new text ${i}`), block);
      } else after.push(block);
    });
    expect(before.length * after.length).toBeGreaterThan(4_000_000);
    expect(diffBlockLists(before, after)).toEqual({ marks, removals, tooLarge: false });
  });

  it('aligns as many blocks as the table does when the counts are past its bound', () => {
    const random = lcg(7);
    // Few distinct blocks, so that repeats give many alignments of the same length.
    const pick = () => p(`w${Math.floor(random() * 6)}`);
    for (let run = 0; run < 3; run++) {
      const before = Array.from({ length: 2100 }, pick);
      const after = before.flatMap((block) => {
        const r = random();
        return r < 0.02 ? [] : r < 0.04 ? [pick(), block] : r < 0.05 ? [pick()] : [block];
      });
      const pairs = alignBlocks(before, after);
      expect(pairs).not.toBeNull();
      expect(pairs!.length).toBe(matchBlocks(before, after).length);
      pairs!.forEach(([i, j], k) => {
        expect(before[i]!.text).toBe(after[j]!.text);
        if (k > 0) expect(i > pairs![k - 1]![0] && j > pairs![k - 1]![1]).toBe(true);
      });
    }
  });
});
