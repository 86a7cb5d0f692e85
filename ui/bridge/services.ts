// Typed wrappers over the native services. Every path is checked natively by the access
// policy; a refusal arrives as a rejection with a one-line message.
import { invoke, listen, type Unlisten } from './ipc';

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  /** Milliseconds since the epoch, or null when unknown. */
  mtime: number | null;
  readonly: boolean;
}

export type WatchKind = 'create' | 'modify' | 'remove' | 'rename' | 'any';
export interface WatchEvent {
  type: WatchKind | Record<string, unknown>;
  paths: string[];
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}
export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
  /**
   * Name endings the chosen file must have: a name without any of them gets the first one
   * appended (before the choice is granted access), e.g. ['md', 'markdown'].
   */
  suffixes?: string[];
}

export interface QuestionButton {
  id: string;
  label: string;
  /** A suggested action is drawn as the main button; a destructive one in the warning colour. */
  style?: 'suggested' | 'destructive';
}
export interface Question {
  heading: string;
  body?: string;
  /** Left to right. Labels may carry a mnemonic ("_Save"). */
  buttons: QuestionButton[];
  /** The answer of Escape and of closing the dialog. */
  cancel: string;
  /** The button Enter presses. */
  default?: string;
}

export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: { x: number; y: number } }
  | { type: 'over'; position: { x: number; y: number } }
  | { type: 'drop'; paths: string[]; position: { x: number; y: number } }
  | { type: 'leave' };

const encoder = new TextEncoder();

function pathHeader(path: string): Record<string, string> {
  return { 'X-Path': encodeURIComponent(path) };
}

export const readTextFile = (path: string) => invoke<string>('fs_read_text', { path });
export const readFile = (path: string) => invoke<Uint8Array>('fs_read_bytes', { path });
export const writeTextFile = (path: string, text: string) =>
  invoke<null>('fs_write_bytes', { body: encoder.encode(text), headers: pathHeader(path) });
export const writeFile = (path: string, bytes: Uint8Array) =>
  invoke<null>('fs_write_bytes', { body: bytes, headers: pathHeader(path) });
/** Creates an empty file only if nothing exists at the path; rejects otherwise. */
export const createNewFile = (path: string) => invoke<null>('fs_create_new', { path });
export const readDir = (path: string) => invoke<DirEntry[]>('fs_read_dir', { path });
/** One folder's visible entries (names not beginning with "."), by kind; links count as files. */
export interface DirNames {
  dirs: string[];
  files: string[];
}
export interface DirTree {
  /** Listings of the folder and of every visible folder below it, by absolute path. */
  listings: Record<string, DirNames>;
  /** Folders that could not be listed (or lie outside the scope), with the reason. */
  errors: Record<string, string>;
  /** False when the walk stopped at its size limit; folders missing from both maps were not reached. */
  complete: boolean;
}
/** Every listing below a folder in one request, hidden folders left out. */
export const readDirTree = (path: string) => invoke<DirTree>('fs_read_dir_tree', { path });
export const stat = (path: string) => invoke<FileInfo>('fs_stat', { path });
export const exists = (path: string) => invoke<boolean>('fs_exists', { path });
export const mkdir = (path: string, recursive = false) => invoke<null>('fs_mkdir', { path, recursive });

/**
 * Watches one path. Changes are collected natively and delivered in batches, each no sooner
 * than `delayMs` after it happened. Resolves with the function that closes the watch.
 */
export async function watch(
  path: string,
  callback: (events: WatchEvent[]) => void,
  options: { recursive: boolean; delayMs: number },
): Promise<Unlisten> {
  const id = await invoke<number>('fs_watch', { path, recursive: options.recursive, delayMs: options.delayMs });
  let open = true;
  const unlisten = listen<{ id: number; events: WatchEvent[] }>('fs-watch', (e) => {
    if (open && e.payload.id === id) callback(e.payload.events);
  });
  return () => {
    if (!open) return;
    open = false;
    unlisten();
    invoke('fs_unwatch', { id }).catch(() => undefined);
  };
}

function dialogPath(answer: unknown): string | null {
  if (typeof answer === 'string') return answer;
  if (answer && typeof answer === 'object' && typeof (answer as { path?: unknown }).path === 'string') {
    return (answer as { path: string }).path;
  }
  return null;
}

export const openDialog = async (options: OpenDialogOptions) =>
  dialogPath(await invoke<unknown>('dialog_open', { ...options }));
export const saveDialog = async (options: SaveDialogOptions) =>
  dialogPath(await invoke<unknown>('dialog_save', { ...options }));

/** Asks a question in a native dialog, modal to the window; resolves with the id of the answer. */
export const askQuestion = async (question: Question): Promise<string> => {
  const answer = await invoke<unknown>('dialog_ask', { ...question });
  return typeof answer === 'string' ? answer : question.cancel;
};

export const revealItemInDir = (path: string) => invoke<null>('opener_reveal', { path });
export const openUrl = (url: string) => invoke<null>('opener_open_url', { url });
export const openPath = (path: string) => invoke<null>('opener_open_path', { path });

export const setWindowTitle = (title: string) => invoke<null>('window_set_title', { title });
export const startDragging = () => invoke<null>('window_start_dragging', {});
export const toggleMaximize = () => invoke<null>('window_toggle_maximize', {});
/**
 * The page listens and shows its first state: the window appears (painted in `background`
 * until the page's first frame) and events held back meanwhile are delivered.
 */
export const windowReady = (background: string) => invoke<null>('window_ready', { background });
/** The answer to a `quit-requested` event: true ends the application, false keeps it running. */
export const finishQuit = (quit: boolean) => invoke<null>('window_finish_quit', { quit });

export function onDragDropEvent(callback: (event: DragDropEvent) => void): Unlisten {
  return listen<DragDropEvent>('drag-drop', (e) => callback(e.payload));
}

/** The asset URL under which the shell serves a local image file (scope-checked natively). */
export function assetUrl(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

/** A draft kept by the shell outside the page: the unsaved text of the document at `path`. */
export interface Draft {
  path: string;
  content: string;
}
export const putDraft = (path: string, content: string) => invoke<null>('draft_put', { path, content });
export const removeDraft = (path: string) => invoke<null>('draft_remove', { path });
export const listDrafts = () => invoke<Draft[]>('draft_list', {});

/** One line of a document that holds the searched text: its 1-based number and its text, trimmed and cut. */
export interface SearchLine {
  line: number;
  text: string;
}
/** The matching lines of the document at `index` of the searched paths (at most three). */
export interface SearchFileHits {
  index: number;
  lines: SearchLine[];
}
/**
 * A search that a newer one replaced answers `superseded`; one that named a document list
 * the native side does not hold (any more) answers `listUnknown`, and the list is sent again.
 */
export type SearchReply = { superseded: true } | { superseded: false; hits: SearchFileHits[] } | { listUnknown: true };
/**
 * Reads the documents one after another, natively, and finds the lines whose lower-case text
 * contains `needle` (already lower-cased). Documents outside the access scope, unreadable or
 * not convertible have no lines. A newer call stops this one before its next document. The
 * list of documents is kept under `listId`: later calls with the same id may leave `paths` out.
 */
export const searchFiles = (listId: string, paths: string[] | null, needle: string) =>
  invoke<SearchReply>('search_files', paths ? { listId, paths, needle } : { listId, needle });
