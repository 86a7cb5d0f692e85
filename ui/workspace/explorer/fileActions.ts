// File actions shared by the tree's context menu, the toolbar and the copy-path shortcut.
import { revealItemInDir } from '../../bridge/services';

export const COPY_MANUALLY = 'Copy path manually:';
export const REVEAL_FAILED = 'Show in Files failed:';

const message = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** The page's "copy" command on a hidden text area holding the text; true when it reports success. */
function copyWithCommand(text: string): boolean {
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.setAttribute('aria-hidden', 'true');
  Object.assign(area.style, { position: 'fixed', top: '0', left: '0', opacity: '0', pointerEvents: 'none' });
  document.body.appendChild(area);
  let copied = false;
  try {
    area.focus();
    area.select();
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  } finally {
    area.remove();
    previous?.focus({ preventScroll: true });
  }
  return copied;
}

/**
 * Puts a path on the clipboard: the asynchronous clipboard first, then the copy command, and
 * when both fail a prompt holding the path for the user to copy by hand. True when the text
 * reached the clipboard; success shows nothing.
 */
export async function copyPath(path: string): Promise<boolean> {
  if (!path) return false;
  try {
    await navigator.clipboard.writeText(path);
    return true;
  } catch {
    // No clipboard interface, or the page may not write to it: fall back.
  }
  if (copyWithCommand(path)) return true;
  window.prompt(COPY_MANUALLY, path);
  return false;
}

/** Shows the item selected in the file manager; a failure is reported in an alert. */
export async function reveal(path: string): Promise<void> {
  if (!path) return;
  try {
    await revealItemInDir(path);
  } catch (err) {
    console.error(REVEAL_FAILED, err);
    window.alert(`${REVEAL_FAILED} ${message(err)}`);
  }
}
