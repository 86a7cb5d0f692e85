// Shared shapes of the workspace state.

/** One open document; `path` (absolute) is its identity: at most one tab per path. */
export interface Tab {
  name: string;
  path: string;
  dir: string;
  content: string;
  savedContent: string;
  dirty: boolean;
  conflict: boolean;
  converted: boolean;
}

export interface DirNode {
  type: 'dir';
  name: string;
  path: string;
  children: TreeNode[];
}
export interface FileNode {
  type: 'file';
  name: string;
  path: string;
  dir: string;
}
/** Explorer node; a tree is empty (null) or one root folder node, subfolders before files. */
export type TreeNode = DirNode | FileNode;

export interface RecentEntry {
  name: string;
  path: string;
  dir: string;
}

export { DEFAULT_TYPOGRAPHY, type Typography } from '../../render/typography';

export type Lang = 'zh' | 'en';

/** The complete set of `menu-event` payloads. */
export type MenuId =
  | 'new_file'
  | 'open_file'
  | 'open_folder'
  | 'save_file'
  | 'save_file_as'
  | 'export_pdf'
  | 'close_tab'
  | 'toggle_edit'
  | 'toggle_sidebar'
  | 'toggle_theme'
  | 'toggle_review'
  | 'find'
  | 'find_in_folder'
  | 'toggle_focus'
  | 'show_shortcuts';
