import { beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({ readTextFile: vi.fn(), readFile: vi.fn(), invoke: vi.fn() }));
vi.mock('../../bridge/services', async (original) => ({
  ...(await original<object>()), readTextFile: bridge.readTextFile, readFile: bridge.readFile }));
vi.mock('../../bridge/ipc', () => ({ invoke: bridge.invoke }));

import { displayName, isConvertible, isMarkdown, isSupported, makeTab, readFileContent, splitPath } from './documents';

describe('document kinds and display names', () => {
  it.each([
    // path, markdown, convertible, display name
    ['/n/Notes.MD', true, false, 'Notes'],
    ['/n/a.markdown', true, false, 'a'],
    ['/n/page.HTM', false, true, 'page'],
    ['/n/Index.HTML', false, true, 'Index'],
    ['/n/book.Xlsx', false, true, 'book'],
    ['/n/report.final.md', true, false, 'report.final'],
    ['/n/notes.txt', false, false, 'notes.txt'],
    ['/n/photo.png', false, false, 'photo.png'],
    ['/n/md', false, false, 'md'],
    ['/n/archive.md.bak', false, false, 'archive.md.bak'],
    ['/n/x.md.md', true, false, 'x.md'],
    ['/n/caf\uF7E9 .md', true, false, 'caf\uFFFD '], // a byte that is not UTF-8, and a trailing space
  ])('%s', (path, markdown, convertible, name) => {
    expect([isMarkdown(path), isConvertible(path), isSupported(path), displayName(path)]).toEqual([
      markdown,
      convertible,
      markdown || convertible,
      name,
    ]);
  });

  it('splits a path into name and folder, and makes clean tabs', () => {
    expect(splitPath('/home/u/docs/a.md')).toEqual({ name: 'a.md', dir: '/home/u/docs' });
    expect(makeTab('/d/sheet.xlsx', 'T')).toEqual({
      name: 'sheet.xlsx',
      path: '/d/sheet.xlsx',
      dir: '/d',
      content: 'T',
      savedContent: 'T',
      dirty: false,
      conflict: false,
      converted: true,
    });
  });
});

describe('readFileContent', () => {
  beforeEach(() => vi.resetAllMocks());

  it('reads Markdown as text', async () => {
    bridge.readTextFile.mockResolvedValue('# hi');
    await expect(readFileContent('/d/a.MD')).resolves.toBe('# hi');
    expect(bridge.readFile).not.toHaveBeenCalled();
  });

  it.each([
    ['/d/page.htm', 'htm'],
    ['/d/Report.DOCX', 'docx'],
  ])('sends %s to conversion with kind %s', async (path, kind) => {
    const bytes = new Uint8Array([1, 2, 3]);
    bridge.readFile.mockResolvedValue(bytes);
    bridge.invoke.mockResolvedValue('converted');
    await expect(readFileContent(path)).resolves.toBe('converted');
    expect(bridge.invoke).toHaveBeenCalledWith('convert_to_markdown', { body: bytes, headers: { 'X-Kind': kind } });
  });

  it('converts again on every load and passes failures through unchanged', async () => {
    bridge.readFile.mockResolvedValue(new Uint8Array([9]));
    bridge.invoke.mockResolvedValueOnce('one').mockRejectedValueOnce(new Error('File too large'));
    await readFileContent('/d/book.xlsx');
    await expect(readFileContent('/d/book.xlsx')).rejects.toThrow('File too large');
    expect(bridge.invoke).toHaveBeenCalledTimes(2);
  });

  it('refuses other kinds', async () => {
    await expect(readFileContent('/d/notes.txt')).rejects.toThrow('Unsupported file type');
  });
});
