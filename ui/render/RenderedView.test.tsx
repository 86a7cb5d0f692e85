// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { insertion, RenderedView, type RenderedViewProps } from './RenderedView';
import { assetUrl } from '../bridge/services';
import { LinkNavigatorContext, type Arrival, type LinkNavigator } from './links';
import { SearchSession } from './search';
import { makeFocusHook } from './focus';
import { contentBlocks } from './blocks';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  host = document.createElement('div');
  document.body.replaceChildren(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
});

function show(props: RenderedViewProps) {
  act(() => root.render(<RenderedView {...props} />));
}

const scroller = () => host.querySelector<HTMLElement>('.rendered-scroll')!;
const contentEl = () => host.querySelector<HTMLElement>('.markdown-body > .markdown-content')!;
/** The blocks of the shown document, whether a long document's parts group them or not. */
const shownBlocks = () => contentBlocks(contentEl());

describe('structure', () => {
  test('scroll container → column → document element with typography → content → blocks', () => {
    show({ text: '# T\n\npara', path: '/d/a.md', typography: { fontSize: 18, lineHeight: 2, blockSpacing: 1.5 } });
    const column = scroller().firstElementChild as HTMLElement;
    expect(column.className).toBe('rendered-column');
    const sheet = column.querySelector<HTMLElement>('.markdown-body')!;
    expect(host.querySelectorAll('.markdown-body').length).toBe(1);
    expect([sheet.style.fontSize, sheet.style.lineHeight, sheet.style.getPropertyValue('--block-spacing')]).toEqual(['18px', '2', '1.5em']);
    expect(sheet.children.length).toBe(1);
    expect([...contentEl().children].map((c) => c.tagName)).toEqual(['H1', 'P']);
  });

  test('default typography is 16 px, 1.85 and 1 em', () => {
    show({ text: 'x', path: null });
    const sheet = host.querySelector<HTMLElement>('.markdown-body')!;
    expect([sheet.style.fontSize, sheet.style.lineHeight, sheet.style.getPropertyValue('--block-spacing')]).toEqual(['16px', '1.85', '1em']);
  });
});

describe('insertion and the decoration pass', () => {
  test('steps run in order, each on the content as the previous step left it', () => {
    const seen: string[] = [];
    const snapshot = (step: string) => (c: HTMLElement) => {
      seen.push(`${step}: ${c.querySelector('p')!.textContent} ${c.querySelector('img')?.getAttribute('src') ?? ''}`);
    };
    show({
      text: '中文English ![i](a.png)',
      path: '/docs/a.md',
      searchHook: snapshot('search'),
      focusHook: snapshot('focus'),
      reviewHook: snapshot('review'),
    });
    expect(seen).toEqual([
      'search: 中文 English  a.png',
      `focus: 中文 English  ${assetUrl('/docs/a.png')}`,
      `review: 中文 English  ${assetUrl('/docs/a.png')}`,
    ]);
  });

  test('code is coloured after the pass', async () => {
    show({ text: '```sql\nSELECT 1;\n```', path: '/d/a.md' });
    const code = contentEl().querySelector('code')!;
    expect(code.hasAttribute('data-highlighted')).toBe(false);
    await vi.waitFor(() => expect(code.getAttribute('data-highlighted')).toBe('yes'));
  });

  test('inserted again only when the text changes', () => {
    const search = vi.fn();
    const onContent = vi.fn();
    show({ text: 'one', path: '/d/a.md', searchHook: search, onContent });
    const first = contentEl().firstChild;
    show({ text: 'one', path: '/d/a.md', searchHook: search, onContent, typography: { fontSize: 20, lineHeight: 2, blockSpacing: 1 } });
    expect(contentEl().firstChild).toBe(first);
    expect(search).toHaveBeenCalledTimes(1);
    show({ text: 'two', path: '/d/a.md', searchHook: search, onContent });
    expect(contentEl().textContent).toBe('two\n');
    expect(search).toHaveBeenCalledTimes(2);
    expect(onContent).toHaveBeenCalledTimes(2);
    expect(onContent).toHaveBeenLastCalledWith(contentEl());
  });

  test('a new hook runs alone on the current content, without a new insertion', () => {
    const search1 = vi.fn();
    const focus = vi.fn();
    show({ text: 'x', path: '/d/a.md', searchHook: search1, focusHook: focus });
    const first = contentEl().firstChild;
    const search2 = vi.fn();
    show({ text: 'x', path: '/d/a.md', searchHook: search2, focusHook: focus });
    expect(search2).toHaveBeenCalledWith(contentEl());
    expect([search1.mock.calls.length, search2.mock.calls.length, focus.mock.calls.length]).toEqual([1, 1, 1]);
    expect(contentEl().firstChild).toBe(first);
  });

  test('another folder with the same text resolves images against the new folder', () => {
    show({ text: '![i](a.png)', path: '/one/a.md' });
    show({ text: '![i](a.png)', path: '/two/a.md' });
    expect(contentEl().querySelector('img')!.getAttribute('src')).toBe(assetUrl('/two/a.png'));
  });

  test('the view hands out its elements and takes them back when it goes away', () => {
    const onContent = vi.fn();
    const onScrollContainer = vi.fn();
    show({ text: 'x', path: null, onContent, onScrollContainer });
    expect(onScrollContainer).toHaveBeenCalledWith(scroller());
    act(() => root.render(<p>welcome</p>));
    expect(onContent).toHaveBeenLastCalledWith(null);
    expect(onScrollContainer).toHaveBeenLastCalledWith(null);
  });
});

describe('scrolling', () => {
  test('a new document starts at the top; new text for the same one keeps the position', () => {
    show({ text: 'a\n\nb', path: '/d/a.md' });
    scroller().scrollTop = 300;
    show({ text: 'a\n\nb\n\nc', path: '/d/a.md' });
    expect(scroller().scrollTop).toBe(300);
    show({ text: 'a\n\nb\n\nc', path: '/d/b.md' });
    expect(scroller().scrollTop).toBe(0);
  });

  test('footnote links scroll to their target and back without navigating', () => {
    show({ text: 'ref[^n]\n\n[^n]: note', path: '/d/a.md' });
    const box = scroller();
    box.getBoundingClientRect = () => ({ top: 100 }) as DOMRect;
    const note = contentEl().querySelector<HTMLElement>('#fn1')!;
    const ref = contentEl().querySelector<HTMLElement>('#fnref1')!;
    note.getBoundingClientRect = () => ({ top: 900 }) as DOMRect;
    ref.getBoundingClientRect = () => ({ top: 150 }) as DOMRect;
    box.scrollTop = 40;

    const click = (el: Element) => {
      const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
      el.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(click(ref)).toBe(true);
    expect(box.scrollTop).toBe(40 + 900 - 100);
    expect(click(contentEl().querySelector('.footnote-backref')!)).toBe(true);
    expect(box.scrollTop).toBe(840 + 150 - 100);
    expect(window.location.hash).toBe('');
  });

  test('web, mail and phone links are left to the interceptor; no other link takes the window away', () => {
    show({ text: '[web](https://example.com) [rel](other.md) [mail](mailto:a@b.c)', path: '/d/a.md' });
    const [web, rel, mail] = contentEl().querySelectorAll('a');
    const click = (el: Element, init: MouseEventInit = {}) => {
      const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
      el.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect([click(web), click(rel), click(mail)]).toEqual([false, true, false]);
    expect([click(web, { ctrlKey: true }), click(mail, { shiftKey: true }), click(rel, { ctrlKey: true })]).toEqual([false, false, true]);
    expect(click(web, { ctrlKey: true, metaKey: true })).toBe(true);
  });
});

describe('long documents', () => {
  const defaultChunk = insertion.chunkChars;
  beforeEach(() => {
    insertion.chunkChars = 200;
  });
  afterEach(() => {
    insertion.chunkChars = defaultChunk;
  });
  const paragraphs = (n: number, word: string) => Array.from({ length: n }, (_, i) => `${word} ${i}.`);

  test('the first slice shows at once, the rest follows; the pass runs once, after the last block', async () => {
    const search = vi.fn((c: HTMLElement) => c.children.length);
    const onContent = vi.fn();
    const texts = paragraphs(60, 'Paragraph');
    show({ text: texts.join('\n\n'), path: '/d/a.md', searchHook: search, onContent });
    const first = contentEl().children.length;
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(60);
    expect(search).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(onContent).toHaveBeenCalledTimes(1));
    expect(search.mock.results.map((r) => r.value)).toEqual([60]);
    expect([...contentEl().children].map((p) => p.textContent)).toEqual(texts);
  });

  test('new text during an insertion abandons the old one', async () => {
    const onContent = vi.fn();
    show({ text: paragraphs(60, 'Old').join('\n\n'), path: '/d/a.md', onContent });
    show({ text: 'New text.', path: '/d/a.md', onContent });
    await new Promise((r) => setTimeout(r, 200));
    expect(contentEl().textContent).toBe('New text.\n');
    expect(onContent).toHaveBeenCalledTimes(1);
  });

  test('new text of the same document keeps the scroll position once inserted; another document starts at the top', async () => {
    const onContent = vi.fn();
    show({ text: 'short', path: '/d/a.md', onContent });
    scroller().scrollTop = 300;
    show({ text: paragraphs(60, 'Again').join('\n\n'), path: '/d/a.md', onContent });
    await vi.waitFor(() => expect(onContent).toHaveBeenCalledTimes(2));
    expect(scroller().scrollTop).toBe(300);
    show({ text: paragraphs(60, 'Other').join('\n\n'), path: '/d/b.md', onContent });
    await vi.waitFor(() => expect(onContent).toHaveBeenCalledTimes(3));
    expect(scroller().scrollTop).toBe(0);
  });

  describe('rendered off the UI thread', () => {
    const limits = { ...insertion };
    beforeEach(() => Object.assign(insertion, { offThreadChars: 400, openingChars: 60, chunkChars: 100, frameBudgetMs: 0 }));
    afterEach(() => Object.assign(insertion, limits));
    const longText = (word: string) => `${paragraphs(60, word).join('\n\n')} Marked.[^n]\n\n[^n]: The note.\n`;
    // The render finishes outside React's control, as it does in the app.
    const settled = async (onContent: ReturnType<typeof vi.fn>, calls: number) => {
      for (let i = 0; i < 100 && onContent.mock.calls.length < calls; i++) await act(() => new Promise((r) => setTimeout(r, 10)));
      expect(onContent).toHaveBeenCalledTimes(calls);
    };

    test('the opening stands in at once, without a footnote list; the whole document replaces it, decorated once', async () => {
      const onContent = vi.fn();
      const search = vi.fn();
      show({ text: longText('Long'), path: '/d/a.md', onContent, searchHook: search });
      const standIn = shownBlocks();
      expect(standIn.length).toBeGreaterThan(0);
      expect(standIn.length).toBeLessThan(20);
      expect(standIn[0]!.textContent).toBe('Long 0.');
      expect(contentEl().querySelector('section.footnotes, hr.footnotes-sep')).toBeNull();
      expect(search).not.toHaveBeenCalled();
      await settled(onContent, 1);
      expect(search).toHaveBeenCalledTimes(1);
      const blocks = shownBlocks();
      expect(blocks.slice(0, 60).map((p) => p.textContent)).toEqual([...paragraphs(59, 'Long'), 'Long 59. Marked.[1]']);
      expect(shownBlocks().find((b) => b.matches('section.footnotes'))?.querySelector('li#fn1')?.textContent).toContain('The note.');
    });

    test('new text of the same document keeps the old one shown, and the scroll position, until it is rendered', async () => {
      const onContent = vi.fn();
      show({ text: longText('Old'), path: '/d/a.md', onContent });
      await settled(onContent, 1);
      scroller().scrollTop = 300;
      show({ text: longText('New'), path: '/d/a.md', onContent });
      expect(shownBlocks()[0]!.textContent).toBe('Old 0.');
      await settled(onContent, 2);
      expect(shownBlocks()[0]!.textContent).toBe('New 0.');
      expect(scroller().scrollTop).toBe(300);
    });

    test('while it goes in, the colours of code out of sight go in with the next blocks, not in a frame of their own', async () => {
      // Gathered in small parts, so that blocks go in over many frames.
      Object.assign(insertion, { smallPieceChars: 100, gatherChars: 300, minGatherChars: 300, minSliceMs: 0, frameTargetMs: 0 });
      const onContent = vi.fn();
      const sections = Array.from({ length: 120 }, (_, i) => `Part ${i}.\n\n\`\`\`js\nconst x${i} = ${i};\n\`\`\``);
      // Each task's changes reach the observer together: what was coloured, what went in, and
      // whether the document was still going in at the end of it.
      const tasks: { coloured: number; blocksIn: boolean; busy: boolean }[] = [];
      const observer = new MutationObserver((records) => {
        tasks.push({
          coloured: records.filter((r) => r.type === 'attributes').length,
          blocksIn: records.some((r) => [...r.addedNodes].some((n) => ['P', 'PRE', 'MARKDOWN-PART'].includes(n.nodeName))),
          busy: contentEl().getAttribute('aria-busy') === 'true',
        });
      });
      observer.observe(host, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-highlighted'] });
      show({ text: sections.join('\n\n'), path: '/d/a.md', onContent });
      await settled(onContent, 1);
      await vi.waitFor(() => expect(contentEl().querySelectorAll('pre code:not([data-highlighted])')).toHaveLength(0), { timeout: 5000 });
      observer.disconnect();
      const colouredMeanwhile = tasks.filter((t) => t.coloured > 0 && t.busy);
      expect(colouredMeanwhile.length).toBeGreaterThan(0);
      expect(colouredMeanwhile.filter((t) => !t.blocksIn)).toEqual([]);
      expect(tasks.reduce((n, t) => n + t.coloured, 0)).toBe(120);
    });

    test('an everyday page of tens of kilobytes is not rendered whole on the UI thread', async () => {
      Object.assign(insertion, limits, { frameBudgetMs: 0 });
      const onContent = vi.fn();
      const blocks: string[] = [];
      let text = '';
      for (let i = 0; text.length < 80_000; i++) {
        blocks.push(`Paragraph ${i} of an everyday page, with *emphasis* and \`code\`.`);
        text += `${blocks[i]}\n\n`;
      }
      show({ text, path: '/d/a.md', onContent });
      // Until the pieces come, only the opening stands in.
      expect(contentEl().getAttribute('aria-busy')).toBe('true');
      expect(shownBlocks().length).toBeGreaterThan(0);
      expect(shownBlocks().length).toBeLessThan(blocks.length / 4);
      await settled(onContent, 1);
      expect(shownBlocks().length).toBe(blocks.length);
      expect(contentEl().hasAttribute('aria-busy')).toBe(false);
    });

    test('the items of a long list follow their piece in batches, in order', async () => {
      Object.assign(insertion, { listBatch: 5 });
      const onContent = vi.fn();
      const items = Array.from({ length: 32 }, (_, i) => `${i + 1}. Item ${i}`);
      const text = `${paragraphs(60, 'Lead').join('\n\n')}\n\n${items.join('\n')}\n\nEnd.\n`;
      const additions: number[] = [];
      const observer = new MutationObserver((records) => {
        for (const r of records) {
          const items = [...r.addedNodes].filter((n) => n.nodeName === 'LI').length;
          if (r.target.nodeName === 'OL' && items > 0) additions.push(items);
        }
      });
      observer.observe(host, { childList: true, subtree: true });
      show({ text, path: '/d/a.md', onContent });
      await settled(onContent, 1);
      observer.disconnect();
      // The first five came in with the list; the other 27 in batches of at most five.
      expect(additions).toEqual([5, 5, 5, 5, 5, 2]);
      expect([...contentEl().querySelectorAll('ol > li')].map((li) => li.textContent)).toEqual(items.map((_, i) => `Item ${i}`));
      expect(shownBlocks().at(-1)!.textContent).toBe('End.');
    });

    test('a list longer than the long-list bound goes in by batches within the slices, each item with its marker', async () => {
      Object.assign(insertion, { listBatch: 5, longListItems: 20 });
      const onContent = vi.fn();
      const items = Array.from({ length: 32 }, (_, i) => `${i + 1}. Item ${i}`);
      const text = `${paragraphs(60, 'Lead').join('\n\n')}\n\n${items.join('\n')}\n\nEnd.\n`;
      show({ text, path: '/d/a.md', onContent });
      await settled(onContent, 1);
      const list = contentEl().querySelector('ol')!;
      expect(list.classList.contains('long-list')).toBe(true);
      expect([...list.children].map((li) => [li.getAttribute('data-marker'), li.textContent])).toEqual(
        // Shorter numbers are padded to the widest one's digits, so that the markers line up on the right.
        items.map((_, i) => [`${i < 9 ? '\u2060\u2007' : ''}${i + 1}.`, `Item ${i}`]),
      );
      expect(shownBlocks().at(-1)!.textContent).toBe('End.');
    });

    test('items held back from a long list are sanitized as they go in', async () => {
      Object.assign(insertion, { listBatch: 5, longListItems: 20 });
      const onContent = vi.fn();
      const items = Array.from({ length: 40 }, (_, i) =>
        i % 7 === 6 ? `- Item ${i} <img src="x" onerror="window.hit=1"><script>window.hit=1</script><a href="javascript:alert(1)">j</a>` : `- Item ${i}`,
      );
      show({ text: `Lead.\n\n${items.join('\n')}\n`, path: '/d/a.md', onContent });
      await settled(onContent, 1);
      const list = contentEl().querySelector('ul')!;
      expect(list.children.length).toBe(40);
      expect(contentEl().querySelectorAll('script, [onerror], a[href^="javascript"], [data-held-list]').length).toBe(0);
      expect(contentEl().querySelectorAll('img').length).toBe(5);
      expect((window as { hit?: number }).hit).toBeUndefined();
    });

    test('the text of an over-long line follows its piece in batches, whole and in order', async () => {
      const onContent = vi.fn();
      const line = Array.from({ length: 30_000 }, (_, i) => `w${i}`).join(' ');
      const added: number[] = [];
      const observer = new MutationObserver((records) => {
        for (const r of records) if ((r.target as Element).localName === 'pre') added.push(r.addedNodes.length);
      });
      observer.observe(host, { childList: true, subtree: true });
      show({ text: `${paragraphs(60, 'Lead').join('\n\n')}\n\n${line}\n\nEnd.\n`, path: '/d/a.md', onContent });
      await settled(onContent, 1);
      observer.disconnect();
      const pre = contentEl().querySelector('pre.long-line')!;
      expect(pre.textContent).toBe(line);
      expect(added.length).toBeGreaterThan(10);
      expect(shownBlocks().at(-1)!.textContent).toBe('End.');
    });

    test('a render that is no longer wanted is dropped', async () => {
      const onContent = vi.fn();
      show({ text: longText('First'), path: '/d/a.md', onContent });
      show({ text: 'Short now.', path: '/d/a.md', onContent });
      await new Promise((r) => setTimeout(r, 100));
      expect(contentEl().textContent).toBe('Short now.\n');
      expect(onContent).toHaveBeenCalledTimes(1);
    });
  });
});

describe('long lists', () => {
  const limits = { ...insertion };
  beforeEach(() => Object.assign(insertion, { longListItems: 3 }));
  afterEach(() => Object.assign(insertion, limits));
  const markers = (list: Element | null) =>
    list ? [...list.children].map((li) => li.getAttribute('data-marker') ?? li.querySelector(':scope > p')?.getAttribute('data-marker') ?? null) : null;

  // Past the bound every item carries the marker WebKit would have drawn; up to it, and for
  // numbering styles other than decimal, the list keeps WebKit's own markers.
  test.each([
    { kind: 'ordered from 3', text: '3. a\n4. b\n5. c\n6. d', list: 'ol', expected: ['3.', '4.', '5.', '6.'] },
    { kind: 'bulleted', text: '- a\n- b\n- c\n- d', list: 'ul', expected: ['\u2022', '\u2022', '\u2022', '\u2022'] },
    { kind: 'nested bulleted', text: '- top\n  - a\n  - b\n  - c\n  - d', list: 'ul ul', expected: ['\u25e6', '\u25e6', '\u25e6', '\u25e6'] },
    { kind: 'tasks', text: '- [ ] a\n- [x] b\n- [ ] c\n- d', list: 'ul', expected: ['', '', '', '\u2022'] },
    {
      kind: 'counting down, with a value of its own',
      text: '<ol reversed>\n<li>a</li><li>b</li><li value="10">c</li><li>d</li>\n</ol>',
      list: 'ol',
      expected: ['4.', '3.', '10.', '9.'],
    },
    { kind: 'loose, marker on the first paragraph', text: '1. a\n\n2. b\n\n3. c\n\n4. d', list: 'ol', expected: ['1.', '2.', '3.', '4.'] },
    { kind: 'lettered', text: '<ol type="a">\n<li>a</li><li>b</li><li>c</li><li>d</li>\n</ol>', list: 'ol', expected: [null, null, null, null] },
    { kind: 'at the bound', text: '1. a\n2. b\n3. c', list: 'ol', expected: [null, null, null] },
  ])('$kind', ({ text, list, expected }) => {
    show({ text, path: '/d/a.md' });
    const el = contentEl().querySelector(list);
    expect(markers(el)).toEqual(expected);
    expect(el!.classList.contains('long-list')).toBe(expected[0] !== null);
  });
});

describe('links to other documents and arrivals', () => {
  /** A navigator holding arrivals by path, as the workspace's does. */
  function fakeNavigator() {
    const arrivals = new Map<string, Arrival>();
    const listeners = new Set<() => void>();
    const nav = {
      follow: vi.fn(),
      jumped: vi.fn(),
      takeArrival: (path: string) => {
        const a = arrivals.get(path) ?? null;
        arrivals.delete(path);
        return a;
      },
      onArrival: (l: () => void) => (listeners.add(l), () => void listeners.delete(l)),
      showPosition: vi.fn(() => () => undefined),
      arrive: (path: string, a: Arrival) => {
        arrivals.set(path, a);
        listeners.forEach((l) => l());
      },
      pending: (path: string) => arrivals.has(path),
    };
    return nav satisfies LinkNavigator;
  }
  function showWith(nav: LinkNavigator, props: RenderedViewProps) {
    act(() =>
      root.render(
        <LinkNavigatorContext.Provider value={nav}>
          <RenderedView {...props} />
        </LinkNavigatorContext.Provider>,
      ),
    );
  }

  test('a newly shown document takes its arrival once; one for the shown document applies at once', () => {
    const nav = fakeNavigator();
    showWith(nav, { text: 'a', path: '/d/a.md' });
    act(() => nav.arrive('/d/b.md', { top: 250 }));
    expect(scroller().scrollTop).toBe(0);
    showWith(nav, { text: 'b', path: '/d/b.md' });
    expect(scroller().scrollTop).toBe(250);
    expect(nav.pending('/d/b.md')).toBe(false);
    act(() => nav.arrive('/d/b.md', { top: 40 }));
    expect(scroller().scrollTop).toBe(40);
  });

  test('a long document takes its arrival after its last piece, not before', async () => {
    const defaultChunk = insertion.chunkChars;
    insertion.chunkChars = 200;
    try {
      const nav = fakeNavigator();
      const onContent = vi.fn();
      showWith(nav, { text: 'a', path: '/d/a.md', onContent });
      nav.arrive('/d/long.md', { top: 500 });
      const text = Array.from({ length: 60 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
      showWith(nav, { text, path: '/d/long.md', onContent });
      expect(nav.pending('/d/long.md')).toBe(true);
      await vi.waitFor(() => expect(onContent).toHaveBeenCalledTimes(2));
      expect(scroller().scrollTop).toBe(500);
    } finally {
      insertion.chunkChars = defaultChunk;
    }
  });

  test('hands a clicked relative link to the navigator and shows where a link leads while pointed at', () => {
    const nav = fakeNavigator();
    showWith(nav, { text: '[next](../b/next.md#top)', path: '/d/a/a.md' });
    const link = contentEl().querySelector('a')!;
    act(() => void link.dispatchEvent(new MouseEvent('mouseover', { bubbles: true })));
    expect(host.querySelector('.link-status')?.textContent).toBe('/d/b/next.md#top');
    // The scroll container stays the pane's last child, which takes the remaining height.
    expect(host.lastElementChild).toBe(scroller());
    link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
    expect(nav.follow).toHaveBeenCalledWith('/d/b/next.md', 'top', { background: false, from: { path: '/d/a/a.md', top: 0 } });
    showWith(nav, { text: 'next', path: '/d/b/next.md' });
    expect(host.querySelector('.link-status')).toBeNull();
  });
});

describe('the search over the decorated document', () => {
  test('a document inserted with the search open is spaced as usual and searched as shown', () => {
    const session = new SearchSession();
    session.open();
    session.setQuery('中文 English');
    show({ text: '中文English', path: '/d/a.md', searchHook: session.hook });
    expect(contentEl().textContent).toBe('中文 English\n');
    expect(session.snapshot().count).toBe(1);
  });

  test('once colouring has replaced the code, the search runs again and its count stays true', async () => {
    const session = new SearchSession();
    session.open();
    session.setQuery('select 1');
    show({ text: 'select 1 outside\n\n```sql\nSELECT 1;\n```', path: '/d/a.md', searchHook: session.hook });
    expect(session.snapshot().count).toBe(2);
    const code = contentEl().querySelector('code')!;
    await vi.waitFor(() => expect(code.getAttribute('data-highlighted')).toBe('yes'));
    // "SELECT" and "1" are separate tokens now: only the paragraph still holds the text whole.
    await vi.waitFor(() => expect(session.snapshot().count).toBe(1));
    expect(contentEl().querySelectorAll('mark').length).toBe(1);
  });
});

describe('focus mode', () => {
  test('a new insertion removes the block mark; focus mode off removes the dimming', () => {
    show({ text: 'one\n\ntwo', path: '/d/a.md', focusHook: makeFocusHook(true) });
    contentEl().querySelector('p')!.dispatchEvent(new MouseEvent('mousemove', { bubbles: true }));
    expect(contentEl().querySelectorAll('.focus-block-active').length).toBe(1);
    show({ text: 'one\n\ntwo!', path: '/d/a.md', focusHook: makeFocusHook(true) });
    expect([contentEl().classList.contains('focus-mode-active'), contentEl().querySelectorAll('.focus-block-active').length]).toEqual([true, 0]);
    show({ text: 'one\n\ntwo!', path: '/d/a.md', focusHook: makeFocusHook(false) });
    expect(contentEl().classList.contains('focus-mode-active')).toBe(false);
  });
});
