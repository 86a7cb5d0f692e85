import { describe, expect, it } from 'vitest';
import { distinguishingFolders } from './TabBar';

const tabs = (...paths: string[]) => paths.map((path) => ({ path, dir: path.slice(0, path.lastIndexOf('/')) }));

describe('tabs of the same name', () => {
  it.each([
    ['unique names show no folder', ['/d/a.md', '/d/b.md'], [null, null]],
    ['the parent folder tells two apart', ['/d/a/README.md', '/d/b/README.md', '/d/other.md'], ['a', 'b', null]],
    ['as many folders as it takes', ['/x/a/docs/README.md', '/x/b/docs/README.md'], ['a/docs', 'b/docs']],
    ['only where the name clashes', ['/p/a/README.md', '/p/b/README.md', '/q/a/README.md'], ['p/a', 'b', 'q/a']],
    ['display names count, not suffixes', ['/d/notes.md', '/e/notes.markdown'], ['d', 'e']],
    ['a file at the top of the disk', ['/README.md', '/x/README.md'], ['/', 'x']],
  ])('%s', (_, paths, folders) => {
    const shown = distinguishingFolders(tabs(...paths));
    expect(paths.map((p) => shown.get(p))).toEqual(folders);
  });
});
