// The bridge's vocabulary: every command the page may call on the native shell, with its
// arguments and its result, and every event the shell sends, with its payload. `invoke` and
// `listen` take their names and types from here, so a misspelt name or a wrong argument is
// a build error. The native dispatcher must register exactly these command names (checked
// by a native test that reads this file): keep one command per line, indented by two spaces,
// inside `interface Commands`.
import type { RawBody } from './ipc';
import type {
  DirEntry,
  DirTree,
  Draft,
  DragDropEvent,
  FileInfo,
  OpenDialogOptions,
  Question,
  SaveDialogOptions,
  SearchReply,
  WatchEvent,
} from './services';

type None = Record<string, never>;

export interface Commands {
  // The program's own commands.
  convert_to_markdown: { args: RawBody; result: string };
  git_baseline: { args: { path: string }; result: string | null };
  take_pending_opened_files: { args: None; result: string[] };
  // File services (every path passes the access policy).
  fs_read_text: { args: { path: string }; result: string };
  fs_read_bytes: { args: { path: string }; result: Uint8Array };
  fs_write_bytes: { args: RawBody; result: null };
  fs_create_new: { args: { path: string }; result: null };
  fs_read_dir: { args: { path: string }; result: DirEntry[] };
  fs_read_dir_tree: { args: { path: string }; result: DirTree };
  fs_stat: { args: { path: string }; result: FileInfo };
  fs_exists: { args: { path: string }; result: boolean };
  // Part of the file services the shell offers; the page creates no folders yet.
  fs_mkdir: { args: { path: string; recursive: boolean }; result: null };
  fs_watch: { args: { path: string; recursive: boolean; delayMs: number }; result: number };
  fs_unwatch: { args: { id: number }; result: null };
  // The draft journal.
  draft_put: { args: { path: string; content: string }; result: null };
  draft_remove: { args: { path: string }; result: null };
  draft_list: { args: None; result: Draft[] };
  // Dialogs and questions.
  dialog_open: { args: OpenDialogOptions; result: string | null };
  dialog_save: { args: SaveDialogOptions; result: string | null };
  dialog_ask: { args: Question; result: string };
  // The opener.
  opener_open_url: { args: { url: string }; result: null };
  opener_open_path: { args: { path: string }; result: null };
  opener_reveal: { args: { path: string }; result: null };
  // The window.
  window_set_title: { args: { title: string }; result: null };
  window_start_dragging: { args: None; result: null };
  window_toggle_maximize: { args: None; result: null };
  window_ready: { args: { background: string }; result: null };
  window_finish_quit: { args: { quit: boolean }; result: null };
  window_renew_page: { args: { handOver: string }; result: null };
  window_take_hand_over: { args: None; result: string | null };
  // Global search: the matching lines of documents read natively, one after another.
  search_files: { args: { listId: string; paths?: string[]; needle: string }; result: SearchReply };
  // PDF export: the shell lays out and captures the export's copy, and opens the result.
  pdf_capture_open: { args: { styles: string; html: string; width: number; scale: number }; result: { width: number; height: number } };
  pdf_capture_pages: { args: { breaks: number[]; offset: number }; result: Uint8Array };
  pdf_capture_close: { args: None; result: null };
  pdf_open_exported: { args: { path: string }; result: null };
}

export interface Events {
  /** Files handed over by the desktop or a second launch, after the page drained the queue. */
  'open-files': string[];
  /** The id of a menu item the native menu does not handle itself. */
  'menu-event': string;
  /** A message for the reader; checked by the page before it is shown. */
  notice: { text?: unknown; kind?: unknown };
  /** Quit or a request to close the window; the page answers with `window_finish_quit`. */
  'quit-requested': Record<string, never>;
  /** The mouse's back and forward buttons: "back" or "forward". */
  'history-navigate': string;
  'drag-drop': DragDropEvent;
  'fs-watch': { id: number; events: WatchEvent[] };
  /** Progress of a running PDF capture: `page` of `pages` placed. */
  'pdf-progress': { page: number; pages: number };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandResult<C extends CommandName> = Commands[C]['result'];
export type EventName = keyof Events;
