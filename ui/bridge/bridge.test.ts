// @vitest-environment jsdom
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { dispatchForTest, invoke, listen } from './ipc';
import { classifyLinkClick, historyCommand, isTextField } from './window';

const BASE = 'quillora://localhost/index.html';
const plain = { button: 0, metaKey: false, altKey: false };

describe('link clicks', () => {
  it.each([
    ['https://example.com/a', plain, 'external'],
    ['http://example.com', plain, 'external'],
    ['mailto:someone@example.com', plain, 'external'],
    ['tel:+123', plain, 'external'],
    ['#fn1', plain, 'fragment'],
    ['javascript:alert(1)', plain, 'block'],
    ['file:///etc/passwd', plain, 'block'],
    ['other.md', plain, 'block'],
    ['https://example.com', { ...plain, metaKey: true }, 'none'],
    ['https://example.com', { ...plain, altKey: true }, 'none'],
    ['https://example.com', { ...plain, button: 1 }, 'none'],
  ] as const)('%s %o -> %s', (href, e, verdict) => {
    expect(classifyLinkClick(href, BASE, e)).toBe(verdict);
  });
});

describe('invoke', () => {
  afterEach(() => vi.unstubAllGlobals());

  function stubFetch(status: number, type: string, body: BodyInit) {
    const fetchMock = vi.fn(async () => new Response(body, { status, headers: { 'Content-Type': type } }));
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  }

  it('sends named arguments as JSON and parses a JSON reply', async () => {
    const fetchMock = stubFetch(200, 'application/json', '{"a":1}');
    await expect(invoke('git_baseline', { path: '/x.md' })).resolves.toEqual({ a: 1 });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/ipc/git_baseline');
    expect(init.body).toBe('{"path":"/x.md"}');
  });

  it('sends raw bodies unchanged with their headers and returns bytes', async () => {
    const fetchMock = stubFetch(200, 'application/octet-stream', new Uint8Array([1, 2, 3]));
    const bytes = new Uint8Array([9, 8]);
    const out: unknown = await invoke('convert_to_markdown', { body: bytes, headers: { 'X-Kind': 'docx' } });
    expect(Array.from(out as Uint8Array)).toEqual([1, 2, 3]);
    const init = (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(init.body).toBe(bytes);
    expect((init.headers as Record<string, string>)['X-Kind']).toBe('docx');
  });

  it('rejects with the first line of an error reply', async () => {
    stubFetch(400, 'text/plain', 'Missing X-Kind header\nmore');
    await expect(invoke('convert_to_markdown', { body: new Uint8Array(), headers: {} })).rejects.toThrow(/^Missing X-Kind header$/);
  });
});

describe('events', () => {
  it('reaches every listener until it unsubscribes, and is dropped without listeners', () => {
    const seen: unknown[] = [];
    expect(dispatchForTest('menu-event', '"new_file"')).toBe(false);
    const off1 = listen('menu-event', (e) => seen.push(['a', e.payload]));
    const off2 = listen('menu-event', (e) => seen.push(['b', e.payload]));
    expect(dispatchForTest('menu-event', '"open_file"')).toBe(true);
    off1();
    dispatchForTest('menu-event', '"save_file"');
    off2();
    expect(dispatchForTest('menu-event', '"close_tab"')).toBe(false);
    expect(seen).toEqual([
      ['a', 'open_file'],
      ['b', 'open_file'],
      ['b', 'save_file'],
    ]);
  });
});

describe('undo and redo keys in text fields', () => {
  const key = (k: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}) => ({
    key: k,
    ctrlKey: mods.ctrl ?? true,
    shiftKey: mods.shift ?? false,
    altKey: mods.alt ?? false,
    metaKey: false,
  });
  it.each([
    [key('z'), 'undo'],
    [key('Z', { shift: true }), 'redo'],
    [key('y'), 'redo'],
    [key('Y', { shift: true }), null],
    [key('z', { ctrl: false }), null],
    [key('z', { alt: true }), null],
    [key('s'), null],
  ])('%o gives %s', (e, command) => {
    expect(historyCommand(e)).toBe(command);
  });

  it('knows which elements take typed text', () => {
    const el = (html: string) => {
      const host = document.createElement('div');
      host.innerHTML = html;
      return host.firstElementChild;
    };
    expect([
      '<textarea></textarea>',
      '<textarea readonly></textarea>',
      '<input>',
      '<input type="search">',
      '<input type="checkbox">',
      '<input disabled>',
      '<div contenteditable="true"></div>',
      '<button></button>',
    ].map((html) => isTextField(el(html)))).toEqual([true, false, true, true, false, false, true, false]);
    expect(isTextField(null)).toBe(false);
  });
});

describe('who calls the bridge', () => {
  const sources = (dir: string): string[] =>
    readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
      e.isDirectory() ? sources(join(dir, e.name)) : /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [join(dir, e.name)] : [],
    );

  it('is services.ts alone: no other module of the page imports invoke or listen', () => {
    const callers = sources('ui').filter((file) => {
      const text = readFileSync(file, 'utf8');
      return /import\s*\{[^}]*\b(invoke|listen)\b[^}]*\}\s*from\s*'[^']*\/ipc'/.test(text) && file !== join('ui', 'bridge', 'services.ts');
    });
    expect(callers).toEqual([]);
  });
});

// Not run: the type checker (tsc, part of the page's build) fails when the bridge stops
// refusing names and argument shapes that are not in the protocol.
function misuses(): unknown[] {
  return [
    // @ts-expect-error a command the shell does not have
    () => invoke('fs_read_txt', { path: '/x.md' }),
    // @ts-expect-error an argument under the wrong name
    () => invoke('fs_read_text', { file: '/x.md' }),
    // @ts-expect-error a command that needs arguments
    () => invoke('git_baseline'),
    // @ts-expect-error an event the shell does not send
    () => listen('menu_event', () => undefined),
  ];
}
void misuses;
