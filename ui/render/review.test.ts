// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderMarkdown } from './markdown';
import { appendInParts, unwrapParts } from './blocks';
import {
  applyReviewMarks,
  baselineRequests,
  clearReviewMarks,
  makeReviewHook,
  reviewTuning,
  startReviewMarks,
  type BaselineAnswer,
  type ReviewState,
} from './review';

const BASELINE = [
  '# Title',
  'Intro text stays.',
  'Old words that vanish.',
  'Second paragraph kept.',
  'Tail paragraph.',
].join('\n\n');

const CURRENT = [
  '# Title',
  'Intro text stays here.',
  'Second paragraph kept.',
  'Fresh addition.',
].join('\n\n');

let content: HTMLElement;

// Shows `text` the way the rendered view does: its rendering as the content element's HTML, its
// blocks in parts of `perPart` as a long document's (none: directly in the content element).
function show(text: string, perPart = 0): void {
  content.innerHTML = renderMarkdown(text);
  if (perPart > 0) {
    const blocks = document.createDocumentFragment();
    blocks.append(...content.childNodes);
    appendInParts(content, blocks, perPart);
  }
}

// The content's HTML as it reads without the parts that group its blocks.
function withoutParts(): string {
  const copy = content.cloneNode(true) as HTMLElement;
  unwrapParts(copy);
  return copy.innerHTML;
}

// Each top-level element as "classes | text", in order.
function layout(): string[] {
  return Array.from(content.children).map((el) => `${el.className} | ${el.textContent?.trim()}`);
}

const review = (over: Partial<ReviewState> = {}): ReviewState => ({
  active: true,
  baseline: BASELINE,
  current: CURRENT,
  editMode: false,
  ...over,
});

beforeEach(() => {
  content = document.createElement('div');
  document.body.replaceChildren(content);
  show(CURRENT);
});

describe('applyReviewMarks', () => {
  it('marks changed blocks and puts removed ones back before the first block of their gap', () => {
    applyReviewMarks(content, review());
    expect(layout()).toEqual([
      ' | Title',
      'diff-ghost diff-block-removed | Old words that vanish.',
      'diff-block-modified | Intro text stays here.',
      ' | Second paragraph kept.',
      'diff-ghost diff-block-removed | Tail paragraph.',
      'diff-block-added | Fresh addition.',
    ]);
    const ghost = content.children[1];
    expect(ghost.tagName).toBe('DIV');
    expect(ghost.getAttribute('contenteditable')).toBe('false');
    expect(ghost.innerHTML.trim()).toBe('<p>Old words that vanish.</p>');
  });

  it('appends a deleted last paragraph at the end', () => {
    applyReviewMarks(content, review({ baseline: `${CURRENT}\n\nThe end.` }));
    expect(layout()).toEqual([
      ' | Title',
      ' | Intro text stays here.',
      ' | Second paragraph kept.',
      ' | Fresh addition.',
      'diff-ghost diff-block-removed | The end.',
    ]);
  });

  it('renders the baseline through the sanitising pipeline before placing it', () => {
    applyReviewMarks(
      content,
      review({ baseline: `${CURRENT}\n\n<img src="x.png" onerror="alert(1)"><script>alert(2)</script>` }),
    );
    const ghosts = content.querySelectorAll('.diff-ghost');
    expect(ghosts).toHaveLength(1);
    expect(ghosts[0].innerHTML).toContain('x.png');
    expect(ghosts[0].innerHTML).not.toMatch(/onerror|script/);
  });

  it('places the same marks when applied again, and uses the rendering it is given', () => {
    applyReviewMarks(content, review());
    const first = layout();
    applyReviewMarks(content, review({ html: renderMarkdown(CURRENT) }));
    expect(layout()).toEqual(first);
  });

  it.each<[string, Partial<ReviewState>]>([
    ['edit mode', { editMode: true }],
    ['review off, or a document that cannot be reviewed (converted)', { active: false }],
    ['no baseline yet, or none for the file', { baseline: null }],
    // Equal texts are not compared at all, whatever rendering the view was given.
    ['baseline equal to the current text', { baseline: CURRENT, html: '<p>other</p>' }],
    [
      'too many blocks to compare',
      {
        baseline: Array.from({ length: 2001 }, (_, i) => `b${i}`).join('\n\n'),
        current: Array.from({ length: 2000 }, (_, i) => `c${i}`).join('\n\n'),
      },
    ],
  ])('clears and marks nothing: %s', (_name, over) => {
    const plain = content.innerHTML;
    applyReviewMarks(content, review());
    expect(content.querySelector('.diff-ghost, .diff-block-added, .diff-block-modified')).not.toBeNull();
    applyReviewMarks(content, review(over));
    expect(content.innerHTML).toBe(plain);
  });

  it('leaves ghost-classed elements inside blocks alone when clearing', () => {
    content.innerHTML = '<blockquote><div class="diff-ghost">inner</div></blockquote><p class="diff-block-added">x</p>';
    clearReviewMarks(content);
    expect(content.innerHTML).toBe('<blockquote><div class="diff-ghost">inner</div></blockquote><p>x</p>');
  });
});

describe('long documents, compared without holding the window', () => {
  // The fixtures are short: lowering the bounds sends them down the long-document path, and
  // pieces of a few characters make every block a piece of its own.
  const tuning = { ...reviewTuning };
  beforeEach(() => Object.assign(reviewTuning, { syncChars: 0, chunkChars: 8, sliceMs: 0 }));
  afterEach(() => Object.assign(reviewTuning, tuning));

  const marked = (state: ReviewState) =>
    new Promise<void>((resolve) => {
      startReviewMarks(content, { ...state, onLateMarks: resolve });
      expect(content.getAttribute('data-review')).toBe('comparing');
    });
  const settle = () => new Promise((r) => setTimeout(r, 50));

  describe.each([
    ['directly in the content', 0],
    ['in parts', 2],
  ])('blocks %s', (_layout, perPart) => it.each<[string, Partial<ReviewState>]>([
    ['changed, removed and added blocks', {}],
    ['a deleted last paragraph', { baseline: `${CURRENT}\n\nThe end.` }],
    ['raw HTML in the baseline', { baseline: `${CURRENT}\n\n<img src="x.png" onerror="alert(1)"><script>alert(2)</script>\n\n<div>open` }],
    ['an empty baseline', { baseline: '' }],
    [
      'footnotes, nested quotes and lists, raw HTML and comments inside them',
      {
        current: `${CURRENT}\n\nSee this.[^a] And that.[^b]\n\n> quoted\n> - one\n> - two <b onclick="x()">bold</b>\n\n<div class="x" onmouseover="y()"><p>inside</p><script>bad()</script><form><p>kept</p></form></div>\n\n<p>a <!-- c --> b</p>\n\n<style>p { color: red }</style>\n\n[^a]: First note.\n[^b]: Second <i>note</i>.`,
        baseline: `${CURRENT}\n\nSee this.[^a]\n\n> quoted\n> - one\n\n<div class="x"><p>inside</p><p>old</p></div>\n\n[^a]: First note, older.`,
      },
    ],
    [
      'more changes than one frame places',
      {
        current: Array.from({ length: 300 }, (_, i) => `Paragraph ${i}, edited.`).join('\n\n'),
        baseline: Array.from({ length: 300 }, (_, i) => (i % 3 ? `Paragraph ${i}.\n\nRemoved ${i}.` : `Paragraph ${i}, edited.`)).join('\n\n'),
      },
    ],
  ])('places the marks a short document gets: %s', async (_name, over) => {
    show(review(over).current);
    applyReviewMarks(content, review(over));
    const expected = content.innerHTML;
    show(review(over).current, perPart);
    const plain = content.innerHTML;
    await marked(review(over));
    expect(withoutParts()).toBe(expected);
    expect(content.getAttribute('data-review')).toBe('marked');
    clearReviewMarks(content);
    expect(content.innerHTML).toBe(plain);
  }));

  it('shows a notice instead of marks when the documents differ in too many blocks', async () => {
    reviewTuning.chunkChars = 64 * 1024;
    const current = Array.from({ length: 2000 }, (_, i) => `c${i}`).join('\n\n');
    show(current);
    const plain = content.innerHTML;
    await marked(review({ current, baseline: Array.from({ length: 2001 }, (_, i) => `b${i}`).join('\n\n'), tooLargeNotice: 'Too large.' }));
    expect(content.getAttribute('data-review')).toBe('too-large');
    expect(content.firstElementChild?.outerHTML).toBe('<div class="diff-notice" role="status" contenteditable="false">Too large.</div>');
    clearReviewMarks(content);
    expect(content.innerHTML).toBe(plain);
  });

  it('places nothing when stopped, or when the view shows other blocks by the time the comparison is back', async () => {
    const plain = content.innerHTML;
    const late = vi.fn();
    startReviewMarks(content, review({ onLateMarks: late }))();
    expect(content.hasAttribute('data-review')).toBe(false);
    await settle();
    expect(content.innerHTML).toBe(plain);

    startReviewMarks(content, review({ onLateMarks: late }));
    content.innerHTML = '<p>Another document</p>';
    // The comparison finishes by giving up its status.
    await vi.waitFor(() => expect(content.hasAttribute('data-review')).toBe(false), { timeout: 5000 });
    expect(content.innerHTML).toBe('<p>Another document</p>');

    // Or once the first frame of marks is in.
    const many = (edit: string) => Array.from({ length: 300 }, (_, i) => `Paragraph ${i}${edit}.`).join('\n\n');
    show(many(', edited'));
    startReviewMarks(content, review({ current: many(', edited'), baseline: many(''), onLateMarks: late }));
    await vi.waitFor(() => expect(content.querySelector('.diff-block-modified, .diff-block-added')).not.toBeNull(), { timeout: 5000 });
    content.innerHTML = '<p>Another document</p>';
    // The comparison finishes by giving up its status.
    await vi.waitFor(() => expect(content.hasAttribute('data-review')).toBe(false), { timeout: 5000 });
    expect(content.innerHTML).toBe('<p>Another document</p>');
    expect(late).not.toHaveBeenCalled();
  });
});

describe('makeReviewHook', () => {
  it('marks on call and clears through the function it returns', () => {
    const plain = content.innerHTML;
    const cleanup = makeReviewHook(review())(content);
    expect(content.querySelectorAll('.diff-ghost')).toHaveLength(2);
    cleanup();
    expect(content.innerHTML).toBe(plain);
  });
});

describe('baselineRequests', () => {
  function deferred() {
    let resolve!: (text: string | null) => void;
    let reject!: (error: unknown) => void;
    const promise = new Promise<string | null>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  }

  it('delivers only the answer to the latest request, and nothing after a cancel or a failure', async () => {
    const pending = new Map<string, ReturnType<typeof deferred>>();
    const fetch = vi.fn((path: string) => {
      const d = deferred();
      pending.set(path, d);
      return d.promise;
    });
    const answers: BaselineAnswer[] = [];
    const requests = baselineRequests((a) => answers.push(a), fetch);

    requests.request('/a.md');
    requests.request('/b.md');
    pending.get('/b.md')!.resolve(null);
    pending.get('/a.md')!.resolve('late text for a');
    await Promise.resolve();
    await Promise.resolve();
    expect(answers).toEqual([{ path: '/b.md', text: null }]);

    requests.request('/c.md');
    requests.cancel();
    pending.get('/c.md')!.resolve('after cancel');
    requests.request('/d.md');
    pending.get('/d.md')!.reject(new Error('bridge error'));
    requests.request('/e.md');
    pending.get('/e.md')!.resolve('committed');
    await new Promise((r) => setTimeout(r, 0));
    expect(answers).toEqual([
      { path: '/b.md', text: null },
      { path: '/e.md', text: 'committed' },
    ]);
  });
});
