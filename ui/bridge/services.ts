// Typed wrappers over the native commands, services and events: the page's only way to the
// bridge. Every path is checked natively by the access policy; a refusal arrives as a
// rejection with a one-line message.
import { invoke, listen, type Unlisten } from './ipc';
import type { Events } from './protocol';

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

export const readTextFile = (path: string) => invoke('fs_read_text', { path });
export const readFile = (path: string) => invoke('fs_read_bytes', { path });
export const writeTextFile = (path: string, text: string) =>
  invoke('fs_write_bytes', { body: encoder.encode(text), headers: pathHeader(path) });
export const writeFile = (path: string, bytes: Uint8Array) =>
  invoke('fs_write_bytes', { body: bytes, headers: pathHeader(path) });
/** Creates an empty file only if nothing exists at the path; rejects otherwise. */
export const createNewFile = (path: string) => invoke('fs_create_new', { path });
export const readDir = (path: string) => invoke('fs_read_dir', { path });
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
export const readDirTree = (path: string) => invoke('fs_read_dir_tree', { path });
export const stat = (path: string) => invoke('fs_stat', { path });
export const exists = (path: string) => invoke('fs_exists', { path });

/**
 * Watches one path. Changes are collected natively and delivered in batches, each no sooner
 * than `delayMs` after it happened. Resolves with the function that closes the watch.
 */
export async function watch(
  path: string,
  callback: (events: WatchEvent[]) => void,
  options: { recursive: boolean; delayMs: number },
): Promise<Unlisten> {
  const id = await invoke('fs_watch', { path, recursive: options.recursive, delayMs: options.delayMs });
  let open = true;
  const unlisten = listen('fs-watch', (e) => {
    if (open && e.payload.id === id) callback(e.payload.events);
  });
  return () => {
    if (!open) return;
    open = false;
    unlisten();
    invoke('fs_unwatch', { id }).catch(() => undefined);
  };
}

/** The chosen path, or null when the dialog was cancelled. */
function dialogPath(answer: unknown): string | null {
  return typeof answer === 'string' ? answer : null;
}

export const openDialog = async (options: OpenDialogOptions) => dialogPath(await invoke('dialog_open', { ...options }));
export const saveDialog = async (options: SaveDialogOptions) => dialogPath(await invoke('dialog_save', { ...options }));

/** Asks a question in a native dialog, modal to the window; resolves with the id of the answer. */
export const askQuestion = async (question: Question): Promise<string> => {
  const answer: unknown = await invoke('dialog_ask', { ...question });
  return typeof answer === 'string' ? answer : question.cancel;
};

export const revealItemInDir = (path: string) => invoke('opener_reveal', { path });
export const openUrl = (url: string) => invoke('opener_open_url', { url });
export const openPath = (path: string) => invoke('opener_open_path', { path });

export const setWindowTitle = (title: string) => invoke('window_set_title', { title });
export const startDragging = () => invoke('window_start_dragging', {});
export const toggleMaximize = () => invoke('window_toggle_maximize', {});
/**
 * The page listens and shows its first state: the window appears (painted in `background`
 * until the page's first frame) and events held back meanwhile are delivered.
 */
export const windowReady = (background: string) => invoke('window_ready', { background });
/** The answer to a `quit-requested` event: true ends the application, false keeps it running. */
export const finishQuit = (quit: boolean) => invoke('window_finish_quit', { quit });
/**
 * Has the page replaced by a fresh one in a new process, which loads with `?renewed=1` and
 * takes `handOver` (at most a megabyte) through `takeHandOver`.
 */
export const renewPage = (handOver: string) => invoke('window_renew_page', { handOver });
/** What the page this one replaced handed over, once; null when there is nothing. */
export const takeHandOver = () => invoke('window_take_hand_over');

export function onDragDropEvent(callback: (event: DragDropEvent) => void): Unlisten {
  return listen('drag-drop', (e) => callback(e.payload));
}
/** Quit or a request to close the window; answer with `finishQuit`. */
export function onQuitRequested(callback: () => void): Unlisten {
  return listen('quit-requested', () => callback());
}
/** Files handed over by the desktop or a second launch while the page runs. */
export function onOpenFiles(callback: (paths: string[]) => void): Unlisten {
  return listen('open-files', (e) => callback(e.payload));
}
/** Files handed over before the page listened, taken from the native queue (once each). */
export const takePendingOpenedFiles = () => invoke('take_pending_opened_files');
/** Menu items the native menu leaves to the page, by id. */
export function onMenuEvent(callback: (id: string) => void): Unlisten {
  return listen('menu-event', (e) => callback(e.payload));
}
/** Messages the shell has for the reader; the payload is checked by the caller. */
export function onNotice(callback: (notice: Events['notice']) => void): Unlisten {
  return listen('notice', (e) => callback(e.payload));
}
/** The mouse's back and forward buttons ("back" or "forward"). */
export function onHistoryNavigate(callback: (direction: string) => void): Unlisten {
  return listen('history-navigate', (e) => callback(e.payload));
}

/** Word, Excel and HTML documents as Markdown; `kind` is the file's extension in lower case. */
export const convertToMarkdown = (bytes: Uint8Array, kind: string) =>
  invoke('convert_to_markdown', { body: bytes, headers: { 'X-Kind': kind } });
/** The committed text of a Markdown file in a git work tree, or null when there is none. */
export const gitBaseline = (path: string) => invoke('git_baseline', { path });

/** The asset URL under which the shell serves a local image file (scope-checked natively). */
export function assetUrl(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

/** A draft kept by the shell outside the page: the unsaved text of the document at `path`. */
export interface Draft {
  path: string;
  content: string;
}
export const putDraft = (path: string, content: string) => invoke('draft_put', { path, content });
export const removeDraft = (path: string) => invoke('draft_remove', { path });
export const listDrafts = () => invoke('draft_list', {});

/** The shell's capture of the PDF export's copy: lays out `html` with `styles` at `width` CSS px. */
export const capturePdfOpen = (page: { styles: string; html: string; width: number; scale: number }) =>
  invoke('pdf_capture_open', { ...page });
/**
 * Captures the slices of the open copy ending at `breaks` (image pixels below `offset`) and
 * places one per A4 page with its page number; resolves with the PDF's bytes.
 */
export const capturePdfPages = (pages: { breaks: number[]; offset: number }) =>
  invoke('pdf_capture_pages', { ...pages });
export const capturePdfClose = () => invoke('pdf_capture_close', {});
/** Opens a just-exported PDF with its default application (only a path the save dialog just gave). */
export const openExportedPdf = (path: string) => invoke('pdf_open_exported', { path });
/** Progress of a running capture: `page` of `pages` placed. */
export function onPdfProgress(callback: (progress: { page: number; pages: number }) => void): Unlisten {
  return listen('pdf-progress', (e) => callback(e.payload));
}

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
  invoke('search_files', paths ? { listId, paths, needle } : { listId, needle });
