// Document kinds, display names and the document loader.
//
// The kind of a document is decided by its path alone. Markdown is read as text; the other
// supported kinds are converted natively on every load (nothing is cached here, so a changed
// workbook always shows its current content).
import { convertToMarkdown, readFile, readTextFile } from '../../bridge/services';
import type { RecentEntry, Tab } from '../state/types';

const MARKDOWN = /\.(md|markdown)$/i;
const CONVERTIBLE = /\.(docx|xlsx|html|htm)$/i;
const SUPPORTED_SUFFIX = /\.(md|markdown|docx|xlsx|html|htm)$/i;

export const isMarkdown = (path: string): boolean => MARKDOWN.test(path);
export const isConvertible = (path: string): boolean => CONVERTIBLE.test(path);
export const isSupported = (path: string): boolean => SUPPORTED_SUFFIX.test(path);

// Bytes of a file name that are not UTF-8 reach the page as characters of U+F780..U+F7FF, so
// that the path still names the file exactly; on screen they read as the replacement mark.
const RAW_BYTE = /[\uF780-\uF7FF]/g;

/** A file or folder name as the window shows it. */
export function readableName(name: string): string {
  return name.replace(RAW_BYTE, '\uFFFD');
}

/** What the window shows for a document: its file name without the document suffix. */
export function displayName(nameOrPath: string): string {
  const name = nameOrPath.slice(nameOrPath.lastIndexOf('/') + 1);
  return readableName(name.replace(SUPPORTED_SUFFIX, ''));
}

/** `name` is the text after the last "/", `dir` what stands before it. */
export function splitPath(path: string): { name: string; dir: string } {
  const cut = path.lastIndexOf('/');
  return { name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut) };
}

export function makeTab(path: string, text: string): Tab {
  const { name, dir } = splitPath(path);
  return { name, path, dir, content: text, savedContent: text, dirty: false, conflict: false, converted: isConvertible(path) };
}

export function entryOf(path: string): RecentEntry {
  return { ...splitPath(path), path };
}

/** The last two segments of a folder path, for the second line of recent entries. */
export function shortDir(dir: string): string {
  return dir.split('/').filter(Boolean).slice(-2).join('/');
}

/** Loads a supported document's text; bridge and conversion failures pass through unchanged. */
export async function readFileContent(path: string): Promise<string> {
  if (isMarkdown(path)) return readTextFile(path);
  if (isConvertible(path)) {
    const kind = path.slice(path.lastIndexOf('.') + 1).toLowerCase();
    const bytes = await readFile(path);
    return convertToMarkdown(bytes, kind);
  }
  throw new Error('Unsupported file type');
}
