// The folder walk: builds the explorer tree of a folder from directory listings alone.
//
// Supported documents and the folders leading to them are kept; hidden entries, other files
// and folders that end up empty are left out. Listings run concurrently but at most
// MAX_IN_FLIGHT at a time, so a large folder does not flood the native side with requests.
import { readDir, readDirTree, type DirNames, type DirTree } from '../../bridge/services';
import { isMarkdown, isSupported } from '../documents/documents';
import type { DirNode, FileNode, TreeNode } from '../state/types';

export const MAX_IN_FLIGHT = 8;

export interface ScanResult {
  /** The root folder node; it stays even when empty. */
  root: DirNode;
  /** Whether the root itself could be listed (a dropped path that could not is not a folder). */
  rootListed: boolean;
}

/** Runs queued tasks first in, first out, with a fixed number running at once. */
function limiter(max: number) {
  let running = 0;
  const waiting: (() => void)[] = [];
  const release = () => {
    running--;
    waiting.shift()?.();
  };
  return async function run<T>(task: () => Promise<T>): Promise<T> {
    if (running >= max) await new Promise<void>((resolve) => waiting.push(resolve));
    running++;
    try {
      return await task();
    } finally {
      release();
    }
  };
}

const collator = new Intl.Collator();

/** A folder-by-folder listing in the shape of the one-request listing; hidden names dropped. */
async function listOne(path: string): Promise<DirNames> {
  const names: DirNames = { dirs: [], files: [] };
  for (const e of await readDir(path)) {
    if (!e.name.startsWith('.')) (e.isDirectory ? names.dirs : names.files).push(e.name);
  }
  return names;
}

function lastSegment(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

const join = (dir: string, name: string) => (dir.endsWith('/') ? dir + name : `${dir}/${name}`);

/**
 * All listings below the root at once, when the native side can give them: one request
 * instead of one per folder. Whatever it could not reach is listed folder by folder.
 */
async function prefetch(rootPath: string): Promise<DirTree | null> {
  try {
    return await readDirTree(rootPath);
  } catch {
    return null;
  }
}

export async function scanDir(rootPath: string): Promise<ScanResult> {
  const run = limiter(MAX_IN_FLIGHT);
  const seen = new Set<string>();
  let rootListed = false;
  const tree = await prefetch(rootPath);
  const list = (path: string): Promise<DirNames> => {
    const listed = tree?.listings[path];
    if (listed) return Promise.resolve(listed);
    const error = tree?.errors[path];
    if (error !== undefined) return Promise.reject(new Error(error));
    return run(() => listOne(path));
  };

  async function walk(path: string, name: string): Promise<DirNode | null> {
    if (seen.has(path)) return null;
    seen.add(path);
    const node: DirNode = { type: 'dir', name, path, children: [] };
    let names: DirNames;
    try {
      names = await list(path);
    } catch (err) {
      console.warn('scanDir: skipped', path, err instanceof Error ? err.message : String(err));
      return node;
    }
    if (path === rootPath) rootListed = true;
    // Only what is shown gets sorted: in a large tree most files are not documents.
    const subfolders = names.dirs
      .filter((name) => !name.startsWith('.'))
      .sort(collator.compare)
      .map((name) => walk(join(path, name), name));
    const files: FileNode[] = names.files
      .filter((name) => !name.startsWith('.') && isSupported(name))
      .sort(collator.compare)
      .map((name) => ({ type: 'file', name, path: join(path, name), dir: path }));
    const folders = (await Promise.all(subfolders)).filter((d): d is DirNode => d !== null && d.children.length > 0);
    node.children = [...folders, ...files];
    return node;
  }

  const root = (await walk(rootPath, lastSegment(rootPath)))!;
  return { root, rootListed };
}

/** The first Markdown document in display order, a folder's subfolders searched before its files. */
export function firstMarkdown(node: TreeNode | null): FileNode | null {
  if (!node) return null;
  if (node.type === 'file') return isMarkdown(node.name) ? node : null;
  for (const child of node.children) {
    if (child.type === 'dir') {
      const found = firstMarkdown(child);
      if (found) return found;
    }
  }
  for (const child of node.children) {
    if (child.type === 'file' && isMarkdown(child.name)) return child;
  }
  return null;
}

/** Every file name anywhere in the tree, lower-cased. */
export function fileNamesIn(node: TreeNode | null, into = new Set<string>()): Set<string> {
  if (!node) return into;
  if (node.type === 'file') into.add(node.name.toLowerCase());
  else for (const child of node.children) fileNamesIn(child, into);
  return into;
}
