// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { computePageBreaks, exportToPdf, type PdfServices } from './pdf';

const SCALE = 2;
const P = 2018;

type Rows = [number, number][];
interface BlockShape {
  tag: string;
  /** Edges in image pixels at scale 2. */
  top: number;
  bottom: number;
  /** Rows of a TABLE, items of a list. */
  rows?: Rows;
  /** A code box inside a PRE: edges in image pixels, its computed line height. */
  code?: { top: number; bottom: number; lineHeight: string };
}

function rect(top: number, bottom: number): DOMRect {
  return { top, bottom, height: bottom - top, left: 0, right: 680, width: 680, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
}

function at(el: Element, top: number, bottom: number): void {
  el.getBoundingClientRect = () => rect(top / SCALE, bottom / SCALE);
}

/** A rendered document's copy (article > content > blocks) whose boxes report the given geometry. */
function copyOf(blocks: BlockShape[], total: number): Element {
  const article = document.createElement('article');
  const content = document.createElement('div');
  article.appendChild(content);
  at(article, 0, total);
  at(content, 0, total);
  for (const b of blocks) {
    const el = document.createElement(b.tag);
    at(el, b.top, b.bottom);
    for (const [top, bottom] of b.rows ?? []) {
      const tr = document.createElement(b.tag === 'TABLE' ? 'tr' : 'li');
      at(tr, top, bottom);
      el.appendChild(tr);
    }
    if (b.code) {
      const code = document.createElement('code');
      code.style.lineHeight = b.code.lineHeight;
      at(code, b.code.top, b.code.bottom);
      el.appendChild(code);
    }
    content.appendChild(el);
  }
  return article;
}

function rowsFrom(top: number, count: number, height: number): Rows {
  return Array.from({ length: count }, (_, i) => [top + i * height, top + (i + 1) * height] as [number, number]);
}

describe('computePageBreaks', () => {
  it.each<[string, BlockShape[], number, number[]]>([
    [
      'a heading in the last 80 CSS px of a page starts the next page',
      [
        { tag: 'P', top: 0, bottom: 1900 },
        { tag: 'H2', top: 1950, bottom: 2000 },
        { tag: 'P', top: 2030, bottom: 2600 },
      ],
      2600,
      [1950, 2600],
    ],
    ['a document shorter than a page is one page', [{ tag: 'P', top: 0, bottom: 500 }], 1000, [1000]],
    [
      'a table taller than a page is cut between rows',
      [
        { tag: 'P', top: 0, bottom: 400 },
        { tag: 'TABLE', top: 420, bottom: 4520, rows: rowsFrom(420, 41, 100) },
      ],
      4520,
      [1920, 3920, 4520],
    ],
    [
      'a list taller than a page is cut between items rather than moved to the next page',
      [
        { tag: 'P', top: 0, bottom: 400 },
        { tag: 'UL', top: 420, bottom: 4520, rows: rowsFrom(420, 41, 100) },
      ],
      4520,
      [1920, 3920, 4520],
    ],
    [
      'a code block taller than a page is cut at a multiple of its line height',
      [{ tag: 'P', top: 0, bottom: 60 }, { tag: 'PRE', top: 100, bottom: 5000, code: { top: 110, bottom: 4990, lineHeight: '20px' } }],
      5000,
      [1990, 3990, 5000],
    ],
    [
      'code whose line height is not a number steps by 24 CSS px',
      [{ tag: 'P', top: 0, bottom: 60 }, { tag: 'PRE', top: 100, bottom: 5000, code: { top: 100, bottom: 4990, lineHeight: 'normal' } }],
      5000,
      [1972, 3988, 5000],
    ],
    [
      'a paragraph longer than a page after a short one starts page 2 and is cut at the page height',
      [
        { tag: 'P', top: 0, bottom: 300 },
        { tag: 'P', top: 330, bottom: 5000 },
      ],
      5000,
      [300, 2318, 4336, 5000],
    ],
    [
      'a chain of headings at the foot moves to the next page together',
      [
        { tag: 'P', top: 0, bottom: 1790 },
        { tag: 'H1', top: 1800, bottom: 1870 },
        { tag: 'H2', top: 1872, bottom: 1930 },
        { tag: 'H3', top: 1932, bottom: 1990 },
        { tag: 'P', top: 1994, bottom: 2400 },
      ],
      2400,
      [1800, 2400],
    ],
    [
      'a block that fits on a page moves whole when it would cross the foot',
      [
        { tag: 'P', top: 0, bottom: 1500 },
        { tag: 'BLOCKQUOTE', top: 1530, bottom: 2300 },
      ],
      2300,
      [1530, 2300],
    ],
  ])('%s', (_name, blocks, total, expected) => {
    expect(computePageBreaks(copyOf(blocks, total), SCALE, P)).toEqual(expected);
  });

  it('never cuts through a paragraph of a document of short paragraphs', () => {
    const blocks: BlockShape[] = [];
    let y = 0;
    for (let i = 0; i < 120; i++) {
      const height = 60 + ((i * 37) % 170);
      blocks.push({ tag: i % 9 === 0 ? 'H2' : 'P', top: y, bottom: y + height });
      y += height + 18;
    }
    const breaks = computePageBreaks(copyOf(blocks, y), SCALE, P);
    expect(breaks.at(-1)).toBe(y);
    let last = 0;
    for (const brk of breaks) {
      expect(brk).toBeGreaterThan(last);
      last = brk;
      expect(blocks.some((b) => b.top < brk && brk < b.bottom)).toBe(false);
    }
  });
});

describe('exportToPdf', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  function source(): Element {
    const article = document.createElement('article');
    article.className = 'markdown-body';
    article.style.cssText = 'max-width: 700px; font-size: 19px';
    article.innerHTML = '<div class="markdown-content"><h1>Title</h1><p><mark class="search-hit">found</mark></p></div>';
    document.body.appendChild(article);
    return article;
  }

  function services(over: Partial<PdfServices> = {}) {
    const seen = { html: '', inContainer: false };
    const s: PdfServices = {
      saveDialog: vi.fn(async () => '/home/u/notes.pdf'),
      captureOpen: vi.fn(async (page) => {
        seen.html = page.html;
        seen.inContainer = document.querySelector('.pdf-export') !== null;
        return { width: 1360, height: 400 };
      }),
      capturePages: vi.fn(async () => new Uint8Array([37, 80, 68, 70])),
      captureClose: vi.fn(async () => null),
      writeFile: vi.fn(async () => null),
      openExported: vi.fn(async () => {
        throw new Error('refused');
      }),
      ...over,
    };
    return { s, seen };
  }

  it('asks for a name, captures the restyled copy, writes the PDF and opens it', async () => {
    const { s, seen } = services();
    await exportToPdf(source(), 'notes', s);
    expect(s.saveDialog).toHaveBeenCalledWith({ defaultPath: 'notes.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    expect(seen.inContainer).toBe(true);
    // The copy drops the window's inline look and keeps the marks the view showed.
    expect(seen.html).toContain('padding: 0');
    expect(seen.html).not.toContain('font-size: 19px');
    expect(seen.html).toContain('<mark class="search-hit">found</mark>');
    expect(seen.html).toContain('--text-primary: #1a1a1a');
    expect(s.capturePages).toHaveBeenCalledWith({ breaks: [0], offset: 0 });
    expect(s.writeFile).toHaveBeenCalledWith('/home/u/notes.pdf', new Uint8Array([37, 80, 68, 70]));
    expect(s.openExported).toHaveBeenCalledWith('/home/u/notes.pdf');
    expect(s.captureClose).toHaveBeenCalled();
    expect(document.querySelector('.pdf-export')).toBeNull();
  });

  it("exports a long document's blocks as blocks: the parts that group them in the view stay behind", async () => {
    const { s, seen } = services();
    const article = source();
    const content = article.querySelector('.markdown-content')!;
    content.innerHTML = '<h1>Title</h1><markdown-part><p>one</p><p>two</p></markdown-part><markdown-part><p>three</p></markdown-part>';
    await exportToPdf(article, 'notes', s);
    expect(seen.html).not.toContain('markdown-part');
    expect(seen.html).toContain('<div class="markdown-content"><h1>Title</h1><p>one</p><p>two</p><p>three</p></div>');
    // The view keeps its parts.
    expect(content.querySelectorAll('markdown-part')).toHaveLength(2);
  });

  it('does nothing without a source and writes nothing when the dialog is cancelled', async () => {
    const { s } = services({ saveDialog: vi.fn(async () => null) });
    await exportToPdf(null, 'x', s);
    expect(s.saveDialog).not.toHaveBeenCalled();
    await exportToPdf(source(), undefined, s);
    expect(s.saveDialog).toHaveBeenCalledWith(expect.objectContaining({ defaultPath: 'document.pdf' }));
    expect(s.captureOpen).not.toHaveBeenCalled();
    expect(s.writeFile).not.toHaveBeenCalled();
  });

  it.each<[string, Partial<PdfServices>, string]>([
    ['capture', { captureOpen: vi.fn(async () => Promise.reject(new Error('view gone'))) }, 'PDF capture failed: view gone'],
    ['slices', { capturePages: vi.fn(async () => Promise.reject(new Error('no memory'))) }, 'PDF capture failed: no memory'],
    ['write', { writeFile: vi.fn(async () => Promise.reject(new Error('Permission denied'))) }, 'PDF save failed: Permission denied'],
  ])('a failing %s step fails with its prefix and removes the copy', async (_step, over, message) => {
    const { s } = services(over);
    await expect(exportToPdf(source(), 'n', s)).rejects.toThrow(message);
    expect(document.querySelector('.pdf-export')).toBeNull();
    expect(s.captureClose).toHaveBeenCalled();
    expect(s.openExported).not.toHaveBeenCalled();
  });
});
