// Keys of the command table: how they are written for the reader (key caps, hints in tips),
// how the native menu writes them, and which key press they match.
import { command, runCommand, WINDOW_KEYS, type CommandId, type CommandOverrides, type Keys } from './registry';
import type { WorkspaceStore } from '../state/store';

export type Platform = 'linux' | 'mac';

/** The platform whose modifier names the page shows; the Linux build names Ctrl and Shift. */
export const PLATFORM: Platform = typeof navigator !== 'undefined' && /^Mac/.test(navigator.platform) ? 'mac' : 'linux';

const NAMES: Record<Platform, { ctrl: string; shift: string; join: string }> = {
  linux: { ctrl: 'Ctrl', shift: 'Shift', join: '+' },
  mac: { ctrl: '⌘', shift: '⇧', join: '' },
};

/** Named keys as GNOME writes them in shortcut hints. */
const KEY_NAMES: Record<string, string> = { PageDown: 'Page Down', PageUp: 'Page Up' };
const keyName = (key: string) => (key.length === 1 ? key.toUpperCase() : (KEY_NAMES[key] ?? key));

/** One cap per key, modifiers first: ["Ctrl", "Shift", "D"]. */
export function keyCaps(keys: Keys, platform: Platform = PLATFORM): string[] {
  const names = NAMES[platform];
  return [...(keys.ctrl ? [names.ctrl] : []), ...(keys.shift ? [names.shift] : []), keyName(keys.key)];
}

/** The keys as one hint: "Ctrl+Shift+D" on Linux. */
export function formatKeys(keys: Keys, platform: Platform = PLATFORM): string {
  return keyCaps(keys, platform).join(NAMES[platform].join);
}

/** The hint of a command's keys, or "" for a command without keys. */
export function commandKeys(id: CommandId, platform: Platform = PLATFORM): string {
  const keys = command(id).keys;
  return keys ? formatKeys(keys, platform) : '';
}

const GTK_KEY_NAMES: Record<string, string> = { '\\': 'backslash', '/': 'slash' };

/** The native menu's accelerator text for the keys: "<Control><Shift>d". */
export function gtkAccel(keys: Keys): string {
  return `${keys.ctrl ? '<Control>' : ''}${keys.shift ? '<Shift>' : ''}${GTK_KEY_NAMES[keys.key] ?? keys.key}`;
}

type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey'>;

/**
 * Whether a key press is these keys. Letters match in either case. "/" matches whatever else
 * the layout needs to produce it (Shift on many keyboards), so the shift state is not checked.
 */
export function matches(e: KeyPress, keys: Keys, platform: Platform = PLATFORM): boolean {
  const ctrl = platform === 'mac' ? e.metaKey : e.ctrlKey;
  const other = platform === 'mac' ? e.ctrlKey : e.metaKey;
  if (ctrl !== !!keys.ctrl || other || e.altKey) return false;
  if (keys.key === '/') return e.key === '/';
  if (e.shiftKey !== !!keys.shift) return false;
  return keys.key.length === 1 ? e.key.toLowerCase() === keys.key : e.key === keys.key;
}

/** The window-wide key's command for a key press, checked in order, or null. */
export function windowKeyCommand(e: KeyPress, platform: Platform = PLATFORM): CommandId | null {
  for (const id of WINDOW_KEYS) {
    const keys = command(id).keys;
    if (keys && matches(e, keys, platform)) return id;
  }
  return null;
}

/**
 * The page's own window-wide keys. They are taken in the capture phase, so a text field (the
 * editor, a search box) never keeps them; a key whose command does not apply now (copying the
 * path with no document) is left alone for whatever else wants it.
 */
export function installWindowKeys(store: WorkspaceStore, overrides: CommandOverrides = {}, target: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.defaultPrevented) return;
    const id = windowKeyCommand(e);
    if (!id) return;
    const when = command(id).when;
    if (when && !when(store.getState())) return;
    e.preventDefault();
    runCommand(store, id, overrides);
  };
  target.addEventListener('keydown', onKey, true);
  return () => target.removeEventListener('keydown', onKey, true);
}
