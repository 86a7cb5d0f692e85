// Global search: which documents of the explorer folder contain the query, in their name or
// in their text, with up to three matching lines each.
//
// Every change of the query or of the tree restarts a short timer; when it fires, a run
// starts. Runs are numbered and only the newest may publish, so a slow run overtaken by
// typing never shows its results. The documents are read and matched natively, one after
// another, in tree order; names are matched here. Results appear only when a run is done;
// until then the previous ones stay. Query and results live here, not in the panel, so a
// closed panel keeps them and keeps searching when the tree changes.
import { searchFiles, type SearchLine, type SearchReply } from '../../bridge/services';
import { readableName, shortDir } from '../documents/documents';
import type { WorkspaceStore } from '../state/store';
import type { DirNode, FileNode } from '../state/types';

export const SEARCH_DELAY_MS = 200;

export interface SearchResult {
  file: FileNode;
  nameMatch: boolean;
  lines: SearchLine[];
}

export interface SearchView {
  query: string;
  results: SearchResult[];
  searching: boolean;
}

/**
 * Finds the matching lines of the documents at `paths` (null: those of the list sent last
 * under `listId`), or says that a newer search replaced it or that the list is not known.
 */
export type SearchBackend = (listId: string, paths: string[] | null, needle: string) => Promise<SearchReply>;

/** The documents of a tree in display order: each folder's subfolders, each completely, then its own files. */
export function documentsOf(tree: DirNode | null): FileNode[] {
  const out: FileNode[] = [];
  const walk = (dir: DirNode) => {
    for (const child of dir.children) if (child.type === 'dir') walk(child);
    for (const child of dir.children) if (child.type === 'file') out.push(child);
  };
  if (tree) walk(tree);
  return out;
}

/** What a query searches for: the query in lower case, spaces at its ends included; null when blank. */
export function needleOf(query: string): string | null {
  return query.trim() === '' ? null : query.toLowerCase();
}

/** A result's title: the file name without a final lower-case ".md" or ".markdown". */
export function resultTitle(name: string): string {
  return readableName(name.replace(/\.(md|markdown)$/, ''));
}

/** The second line of a result: the last two segments of the file's folder. */
export const resultFolder = (file: FileNode): string => readableName(shortDir(file.dir));

export class GlobalSearch {
  private view: SearchView = { query: '', results: [], searching: false };
  private readonly listeners = new Set<() => void>();
  private run = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** The tree whose document list the native side holds, and the id it holds it under. */
  private sent: { tree: DirNode | null; id: string } | null = null;
  private readonly session = Math.random().toString(36).slice(2);
  private lists = 0;

  constructor(
    private readonly store: WorkspaceStore,
    private readonly backend: SearchBackend = (id, paths, needle) => searchFiles(id, paths, needle),
    private readonly delayMs = SEARCH_DELAY_MS,
  ) {}

  /** Follows the tree: each change starts the timer again. Returns the function that stops it. */
  start(): () => void {
    const unsubscribe = this.store.subscribe((next, prev) => {
      if (next.fileTree !== prev.fileTree) this.schedule();
    });
    return () => {
      unsubscribe();
      if (this.timer !== null) clearTimeout(this.timer);
      this.timer = null;
    };
  }

  getView = (): SearchView => this.view;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  setQuery(query: string): void {
    if (query === this.view.query) return;
    this.publish({ query });
    this.schedule();
  }

  private publish(change: Partial<SearchView>): void {
    this.view = { ...this.view, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  private schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.search();
    }, this.delayMs);
  }

  /** One run with the current query and tree. */
  async search(): Promise<void> {
    const run = ++this.run;
    const needle = needleOf(this.view.query);
    if (needle === null) {
      this.publish({ results: [], searching: false });
      return;
    }
    const tree = this.store.getState().fileTree;
    const files = documentsOf(tree);
    // Marks for the benchmark: where a run starts and when the native answer is in.
    performance.mark('global-search:start');
    this.publish({ searching: true });
    let lines = new Map<number, SearchLine[]>();
    if (files.length > 0) {
      try {
        const reply = await this.ask(tree, files, needle);
        if ('listUnknown' in reply || reply.superseded) return;
        lines = new Map(reply.hits.map((h) => [h.index, h.lines]));
      } catch (err) {
        // As if no document could be read: names still match.
        console.warn('global search:', err);
      }
    }
    if (run !== this.run) return;
    performance.mark('global-search:answered');
    const results: SearchResult[] = [];
    files.forEach((file, index) => {
      const nameMatch = file.name.toLowerCase().includes(needle);
      const hits = lines.get(index) ?? [];
      if (nameMatch || hits.length > 0) results.push({ file, nameMatch, lines: hits });
    });
    this.publish({ results, searching: false });
  }

  /** Asks the native side, sending the document list only when it does not hold it yet. */
  private async ask(tree: DirNode | null, files: FileNode[], needle: string): Promise<SearchReply> {
    const sent = this.sent;
    if (sent && sent.tree === tree) {
      const reply = await this.backend(sent.id, null, needle);
      if (!('listUnknown' in reply)) return reply;
    }
    const id = `${this.session}-${++this.lists}`;
    const reply = await this.backend(
      id,
      files.map((f) => f.path),
      needle,
    );
    if (!('listUnknown' in reply)) this.sent = { tree, id };
    return reply;
  }
}

const searches = new WeakMap<WorkspaceStore, GlobalSearch>();

/** The one global search of a workspace. */
export function globalSearchOf(store: WorkspaceStore): GlobalSearch {
  let search = searches.get(store);
  if (!search) {
    search = new GlobalSearch(store);
    searches.set(store, search);
  }
  return search;
}
