import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeFs } from '../testing/fakeFs';

const bridge = vi.hoisted(() => ({ readDir: vi.fn(), readDirTree: vi.fn() }));
vi.mock('../../bridge/services', () => ({ readDir: bridge.readDir, readDirTree: bridge.readDirTree }));

import { fileNamesIn, firstMarkdown, MAX_IN_FLIGHT, scanDir } from './scanDir';
import type { TreeNode } from '../state/types';

/** A compact picture of a tree: folders as "name/" with their children, files by name. */
function shape(node: TreeNode): unknown {
  return node.type === 'dir' ? { [node.name + '/']: node.children.map(shape) } : node.name;
}

let fs: FakeFs;
beforeEach(() => {
  vi.restoreAllMocks();
  bridge.readDir.mockReset();
  bridge.readDirTree.mockReset();
  // By default the one-request listing is unavailable and folders are listed one by one.
  bridge.readDirTree.mockRejectedValue(new Error('Unknown command: fs_read_dir_tree'));
});
const use = (files: Record<string, string>, emptyDirs: string[] = []) => {
  fs = new FakeFs(files, emptyDirs);
  bridge.readDir.mockImplementation(fs.readDir);
};

describe('scanDir', () => {
  it('keeps documents and the folders leading to them, folders first', async () => {
    use({ '/r/a.md': '', '/r/notes/b.md': '' }, ['/r/empty']);
    const { root, rootListed } = await scanDir('/r');
    expect(rootListed).toBe(true);
    expect(shape(root)).toEqual({ 'r/': [{ 'notes/': ['b.md'] }, 'a.md'] });
    expect(root.children[0]).toMatchObject({ type: 'dir', path: '/r/notes' });
    expect(root.children[1]).toEqual({ type: 'file', name: 'a.md', path: '/r/a.md', dir: '/r' });
  });

  it('skips hidden entries, unsupported files and folders that hold only empty folders', async () => {
    use(
      {
        '/r/.hidden.md': '',
        '/r/.git/HEAD.md': '',
        '/r/photo.png': '',
        '/r/sub/photo2.png': '',
        '/r/deep/er/est/x.txt': '',
        '/r/page.HTML': '',
      },
      ['/r/nest/inner'],
    );
    const { root } = await scanDir('/r');
    expect(shape(root)).toEqual({ 'r/': ['page.HTML'] });
  });

  it('keeps an empty root', async () => {
    use({ '/r/photo.png': '', '/r/sub/photo2.png': '' });
    expect(shape((await scanDir('/r')).root)).toEqual({ 'r/': [] });
  });

  it('sorts each group in locale order regardless of case', async () => {
    use({ '/r/Beta/x.md': '', '/r/alpha/y.md': '', '/r/Zed.md': '', '/r/apple.md': '', '/r/b.md': '' });
    const { root } = await scanDir('/r');
    expect(root.children.map((c) => c.name)).toEqual(['alpha', 'Beta', 'apple.md', 'b.md', 'Zed.md']);
  });

  it('leaves out a folder that cannot be listed and warns about it', async () => {
    use({ '/r/ok/a.md': '', '/r/locked/b.md': '' });
    fs.unlistable.set('/r/locked', 'Permission denied');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { root } = await scanDir('/r');
    expect(shape(root)).toEqual({ 'r/': [{ 'ok/': ['a.md'] }] });
    expect(warn).toHaveBeenCalledWith('scanDir: skipped', '/r/locked', 'Permission denied');
  });

  it('reports a root that cannot be listed', async () => {
    use({});
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const result = await scanDir('/nowhere/gone');
    expect(result).toEqual({ root: { type: 'dir', name: 'gone', path: '/nowhere/gone', children: [] }, rootListed: false });
  });

  it('walks each folder once, even when a listing names it twice', async () => {
    use({ '/r/a/x.md': '' });
    const listing = fs.readDir;
    bridge.readDir.mockImplementation(async (path: string) => {
      const entries = await listing(path);
      return path === '/r' ? [...entries, ...entries] : entries;
    });
    const { root } = await scanDir('/r');
    expect(shape(root)).toEqual({ 'r/': [{ 'a/': ['x.md'] }] });
    expect(bridge.readDir.mock.calls.map(([p]) => p)).toEqual(['/r', '/r/a']);
  });

  it('keeps at most 8 listings in flight and serves waiting ones in arrival order', async () => {
    const files: Record<string, string> = {};
    for (let i = 0; i < 30; i++) files[`/r/d${String(i).padStart(2, '0')}/f.md`] = '';
    use(files);
    let inFlight = 0;
    let peak = 0;
    const started: string[] = [];
    bridge.readDir.mockImplementation(async (path: string) => {
      started.push(path);
      peak = Math.max(peak, ++inFlight);
      await new Promise((resolve) => setTimeout(resolve, 1));
      inFlight--;
      return fs.readDir(path);
    });
    const { root } = await scanDir('/r');
    expect(root.children).toHaveLength(30);
    expect(peak).toBe(MAX_IN_FLIGHT);
    // Subfolders were queued in sorted order, so they started in that order.
    expect(started.slice(1)).toEqual([...started.slice(1)].sort());
  });
});

describe('tree helpers', () => {
  it('finds the first Markdown document, subfolders searched before files, convertibles passed over', async () => {
    use({ '/r/a.md': '', '/r/b/c.docx': '', '/r/b/z/d.md': '', '/r/b/e.md': '' });
    const { root } = await scanDir('/r');
    expect(firstMarkdown(root)?.path).toBe('/r/b/z/d.md');
    use({ '/r/only.docx': '' });
    expect(firstMarkdown((await scanDir('/r')).root)).toBeNull();
  });

  it('collects every file name in lower case', async () => {
    use({ '/r/untitled.md': '', '/r/s/Untitled-2.MD': '' });
    expect(fileNamesIn((await scanDir('/r')).root)).toEqual(new Set(['untitled.md', 'untitled-2.md']));
  });
});

describe('scanDir with the one-request listing', () => {
  it('builds the same tree from prefetched listings, listing only what the prefetch missed', async () => {
    use({ '/r/a.md': '', '/r/notes/b.md': '', '/r/notes/deep/c.md': '', '/r/late/d.md': '' }, ['/r/bad']);
    const listings: Record<string, { dirs: string[]; files: string[] }> = {};
    for (const p of ['/r', '/r/notes', '/r/notes/deep']) {
      const entries: { name: string; isDirectory: boolean }[] = await fs.readDir(p);
      listings[p] = {
        dirs: entries.filter((e) => e.isDirectory).map((e) => e.name),
        files: entries.filter((e) => !e.isDirectory).map((e) => e.name),
      };
    }
    bridge.readDirTree.mockResolvedValue({ listings, errors: { '/r/bad': 'Cannot list /r/bad: Permission denied' }, complete: false });
    bridge.readDir.mockClear();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { root } = await scanDir('/r');
    expect(shape(root)).toEqual({ 'r/': [{ 'late/': ['d.md'] }, { 'notes/': [{ 'deep/': ['c.md'] }, 'b.md'] }, 'a.md'] });
    expect(bridge.readDir.mock.calls.map((c) => c[0])).toEqual(['/r/late']);
    expect(warn).toHaveBeenCalledWith('scanDir: skipped', '/r/bad', 'Cannot list /r/bad: Permission denied');
  });
});
