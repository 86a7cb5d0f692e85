// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { findFragmentTarget, installLinkHandling, resolveLink, Slugger, slugify, type LinkNavigator } from './links';

describe('slugify', () => {
  it.each([
    ['Options', 'options'],
    ['fs.readFile(path[, options], callback)', 'fsreadfilepath-options-callback'],
    ['Hello, World!', 'hello-world'],
    ['a  b', 'a--b'],
    ['snake_case and kebab-case', 'snake_case-and-kebab-case'],
    ['Café Crème', 'café-crème'],
    ['Привет мир', 'привет-мир'],
    ['中文标题', '中文标题'],
    ['安装：步骤（一）', '安装步骤一'],
    ['安装 Install', '安装-install'],
    ['🚀 Launch', '-launch'],
    ['Done ✅', 'done-'],
    ['1.2.3', '123'],
    ['C++ & C#', 'c--c'],
  ])('%s → %s', (text, slug) => {
    expect(slugify(text)).toBe(slug);
  });

  it('numbers repeated slugs in document order, also against slugs written out', () => {
    const s = new Slugger();
    expect(['Intro', 'Intro', 'Intro-1', 'Intro', 'Other'].map((t) => s.slug(t))).toEqual([
      'intro',
      'intro-1',
      'intro-1-1',
      'intro-2',
      'other',
    ]);
  });
});

describe('resolveLink', () => {
  const doc = '/home/u/docs/guide/intro.md';
  it.each([
    ['#options', { kind: 'fragment', fragment: 'options' }],
    ['#%E4%B8%AD%E6%96%87', { kind: 'fragment', fragment: '中文' }],
    ['stream.md', { kind: 'file', path: '/home/u/docs/guide/stream.md', fragment: null }],
    ['./stream.md#events', { kind: 'file', path: '/home/u/docs/guide/stream.md', fragment: 'events' }],
    ['../api/fs.md#fsreadfilepath-options-callback', { kind: 'file', path: '/home/u/docs/api/fs.md', fragment: 'fsreadfilepath-options-callback' }],
    ['docs/manual.markdown', { kind: 'file', path: '/home/u/docs/guide/docs/manual.markdown', fragment: null }],
    ['my%20notes.md', { kind: 'file', path: '/home/u/docs/guide/my notes.md', fragment: null }],
    ['%E7%AC%94%E8%AE%B0.md#%E4%B8%80', { kind: 'file', path: '/home/u/docs/guide/笔记.md', fragment: '一' }],
    ['a%23b.md', { kind: 'file', path: '/home/u/docs/guide/a#b.md', fragment: null }],
    ['%zz.md', { kind: 'file', path: '/home/u/docs/guide/%zz.md', fragment: null }],
    ['a.md?plain=1#x', { kind: 'file', path: '/home/u/docs/guide/a.md', fragment: 'x' }],
    ['a.md#', { kind: 'file', path: '/home/u/docs/guide/a.md', fragment: null }],
    ['sub/./x/../b.md', { kind: 'file', path: '/home/u/docs/guide/sub/b.md', fragment: null }],
    ['../../../../../etc/passwd', { kind: 'file', path: '/etc/passwd', fragment: null }],
    ['/etc/hosts', { kind: 'file', path: '/etc/hosts', fragment: null }],
    ['?q=1', { kind: 'file', path: doc, fragment: null }],
    ['file:///home/u/other.md#top', { kind: 'file', path: '/home/u/other.md', fragment: 'top' }],
    ['file://localhost/home/u/a%20b.md?x', { kind: 'file', path: '/home/u/a b.md', fragment: null }],
    ['FILE:///home/u/../../etc/x.md', { kind: 'file', path: '/etc/x.md', fragment: null }],
    ['https://example.org/x', { kind: 'external', url: 'https://example.org/x' }],
    [' MAILTO:a@b.c ', { kind: 'external', url: 'MAILTO:a@b.c' }],
  ])('%s', (href, target) => {
    expect(resolveLink(href, doc)).toEqual(target);
  });

  it.each([
    ['file://server/share/a.md', doc],
    ['javascript:alert(1)', doc],
    ['data:text/html,<b>x</b>', doc],
    ['ftp://host/a.md', doc],
    ['//host/a.md', doc],
    ['a.md', null],
    ['a.md', 'relative/doc.md'],
  ])('refuses %s (document %s)', (href, docPath) => {
    expect(resolveLink(href, docPath).kind).toBe('refused');
  });
});

function contentOf(html: string): HTMLElement {
  const content = document.createElement('div');
  content.innerHTML = html;
  return content;
}

describe('findFragmentTarget', () => {
  const content = contentOf(`
    <h1>Guide</h1>
    <h2>Options</h2>
    <div class="diff-ghost"><h2>Events</h2></div>
    <h2>Events</h2>
    <h2>Options</h2>
    <h2>The <code>foo()</code> call</h2>
    <h3>中文 English</h3>
    <h3>安装 Install</h3>
    <p><a name="legacy">old anchor</a><span id="fn1">note</span></p>
    <div id="options">an element with the id</div>`);
  const headings = Array.from(content.querySelectorAll('h1, h2, h3'));

  it.each([
    ['guide', 0],
    ['Guide', 0],
    ['options-1', 4],
    ['events', 3],
    ['the-foo-call', 5],
    // Shown with the reading view's spacing; the source had none.
    ['中文english', 6],
    ['中文-english', 6],
    ['安装-install', 7],
  ])('#%s finds heading %i', (fragment, index) => {
    expect(findFragmentTarget(content, fragment)).toBe(headings[index]);
  });

  it('prefers an element with the id or name, and finds nothing for an unknown fragment', () => {
    expect(findFragmentTarget(content, 'options')!.textContent).toBe('an element with the id');
    expect(findFragmentTarget(content, 'legacy')!.textContent).toBe('old anchor');
    expect(findFragmentTarget(content, 'fn1')!.id).toBe('fn1');
    expect(findFragmentTarget(content, 'events-1')).toBeNull();
    expect(findFragmentTarget(content, 'missing')).toBeNull();
    expect(findFragmentTarget(content, '')).toBeNull();
  });
});

describe('installLinkHandling', () => {
  let remove: () => void = () => undefined;
  afterEach(() => {
    remove();
    document.body.replaceChildren();
  });

  function setUp(html: string) {
    const scroller = document.createElement('div');
    const content = contentOf(html);
    scroller.append(content);
    document.body.append(scroller);
    const navigator = { follow: vi.fn(), jumped: vi.fn() } as unknown as LinkNavigator & {
      follow: ReturnType<typeof vi.fn>;
      jumped: ReturnType<typeof vi.fn>;
    };
    const hover = vi.fn();
    remove = installLinkHandling({ content, scroller, path: () => '/home/u/a.md', navigator: () => navigator, onHover: hover });
    const click = (selector: string, init: MouseEventInit = {}) => {
      const e = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
      content.querySelector(selector)!.dispatchEvent(e);
      return e;
    };
    return { content, scroller, navigator, hover, click };
  }

  it('hands links to documents to the navigator, Ctrl+click in the background', () => {
    const { navigator, click } = setUp('<a id="r" href="b.md#x"><em>b</em></a>');
    expect(click('#r em').defaultPrevented).toBe(true);
    expect(click('#r', { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(navigator.follow.mock.calls).toEqual([
      ['/home/u/b.md', 'x', { background: false, from: { path: '/home/u/a.md', top: 0 } }],
      ['/home/u/b.md', 'x', { background: true, from: { path: '/home/u/a.md', top: 0 } }],
    ]);
  });

  it('scrolls to a fragment and remembers where it was; leaves web links to the interceptor', () => {
    const { navigator, click } = setUp(
      '<a id="f" href="#intro">to intro</a><h2>Intro</h2><a id="w" href="https://example.org">web</a><a id="j" href="javascript:alert(1)">js</a><a id="u" href="#nowhere">u</a>',
    );
    expect(click('#f').defaultPrevented).toBe(true);
    expect(navigator.jumped).toHaveBeenCalledWith({ path: '/home/u/a.md', top: 0 });
    expect(click('#u').defaultPrevented).toBe(true);
    expect(navigator.jumped).toHaveBeenCalledTimes(1); // nothing to jump to, nothing remembered
    expect(click('#w').defaultPrevented).toBe(false);
    expect(click('#w', { shiftKey: true }).defaultPrevented).toBe(false);
    expect(click('#j').defaultPrevented).toBe(true);
    expect(navigator.follow).not.toHaveBeenCalled();
  });

  it('shows where the link under the pointer leads', () => {
    const { content, hover } = setUp('<a id="r" href="../docs/b%20c.md#x">b</a><p id="p">text</p><a id="w" href="https://example.org/">w</a>');
    const over = (selector: string) => content.querySelector(selector)!.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    over('#r');
    over('#p');
    over('#w');
    content.dispatchEvent(new MouseEvent('mouseleave'));
    expect(hover.mock.calls.map((c) => c[0])).toEqual(['/home/docs/b c.md#x', null, 'https://example.org/', null]);
  });
});
