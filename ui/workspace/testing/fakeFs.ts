// An in-memory file system behind the bridge services, for unit tests. Files are given by
// absolute path; their folders exist implicitly.
import type { DirEntry } from '../../bridge/services';

export class FakeFs {
  readonly files = new Map<string, string>();
  readonly dirs = new Set<string>();
  /** Folders whose listing fails, with the message. */
  readonly unlistable = new Map<string, string>();

  constructor(files: Record<string, string> = {}, emptyDirs: string[] = []) {
    for (const [path, text] of Object.entries(files)) this.write(path, text);
    for (const dir of emptyDirs) this.addDir(dir);
  }

  private addDir(path: string) {
    for (let p = path; p && p !== '/'; p = p.slice(0, p.lastIndexOf('/')) || '/') this.dirs.add(p);
  }

  write(path: string, text: string) {
    this.files.set(path, text);
    this.addDir(path.slice(0, path.lastIndexOf('/')));
  }

  readDir = async (path: string): Promise<DirEntry[]> => {
    const refused = this.unlistable.get(path);
    if (refused) throw new Error(refused);
    if (!this.dirs.has(path)) throw new Error(`No such directory: ${path}`);
    const prefix = path + '/';
    const entries = new Map<string, boolean>();
    for (const dir of this.dirs) {
      if (dir.startsWith(prefix) && !dir.slice(prefix.length).includes('/')) entries.set(dir.slice(prefix.length), true);
    }
    for (const file of this.files.keys()) {
      if (file.startsWith(prefix) && !file.slice(prefix.length).includes('/')) entries.set(file.slice(prefix.length), false);
    }
    // Listing order is the file system's, not sorted.
    return [...entries].reverse().map(([name, isDirectory]) => ({ name, isDirectory, isFile: !isDirectory, isSymlink: false }));
  };

  readTextFile = async (path: string): Promise<string> => {
    const text = this.files.get(path);
    if (text === undefined) throw new Error(`No such file: ${path}`);
    return text;
  };

  exists = async (path: string): Promise<boolean> => this.files.has(path) || this.dirs.has(path);

  createNewFile = async (path: string): Promise<null> => {
    if (await this.exists(path)) throw new Error(`File exists: ${path}`);
    this.write(path, '');
    return null;
  };

  writeTextFile = async (path: string, text: string): Promise<null> => {
    this.write(path, text);
    return null;
  };
}
