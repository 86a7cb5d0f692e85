// Page-side behaviour that belongs to the native window rather than to any view:
// dragging the window by regions marked `data-drag-region`, and handing links to the
// system's default handler instead of navigating the window away from the app.
import { openUrl, startDragging, toggleMaximize } from './services';

function isDragRegion(el: EventTarget | null): boolean {
  if (!(el instanceof Element)) return false;
  const v = el.getAttribute('data-drag-region');
  return v !== null && v !== 'false';
}

/** Only the element directly under the pointer counts, so buttons inside never drag. */
export function installDragRegions(doc: Document = document): () => void {
  let secondPress: { x: number; y: number } | null = null;
  const onDown = (e: MouseEvent) => {
    if (e.button !== 0 || !isDragRegion(e.target)) return;
    if (e.detail === 1) {
      e.preventDefault();
      e.stopImmediatePropagation();
      startDragging().catch(() => undefined);
    } else if (e.detail === 2) {
      secondPress = { x: e.clientX, y: e.clientY };
    }
  };
  const onMove = (e: MouseEvent) => {
    if (secondPress && (e.clientX !== secondPress.x || e.clientY !== secondPress.y)) secondPress = null;
  };
  const onUp = (e: MouseEvent) => {
    if (e.button === 0 && secondPress && isDragRegion(e.target)) toggleMaximize().catch(() => undefined);
    secondPress = null;
  };
  doc.addEventListener('mousedown', onDown, true);
  doc.addEventListener('mousemove', onMove, true);
  doc.addEventListener('mouseup', onUp, true);
  return () => {
    doc.removeEventListener('mousedown', onDown, true);
    doc.removeEventListener('mousemove', onMove, true);
    doc.removeEventListener('mouseup', onUp, true);
  };
}

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'email', 'tel', 'password', 'number', '']);

/** Whether an element takes typed text: a text field, a text area or an editable region. */
export function isTextField(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return !el.readOnly && !el.disabled;
  if (el instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(el.type) && !el.readOnly && !el.disabled;
  return el instanceof HTMLElement && (el.isContentEditable || el.closest('[contenteditable]:not([contenteditable="false"])') !== null);
}

/** The history command of a key press in a text field: Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo. */
export function historyCommand(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey'>): 'undo' | 'redo' | null {
  if (!e.ctrlKey || e.altKey || e.metaKey) return null;
  const key = e.key.toLowerCase();
  if (key === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !e.shiftKey) return 'redo';
  return null;
}

/**
 * Undo and redo by keyboard in every text field. The web view performs them for the Edit
 * menu but not for their keys, so the keys run the same commands, over the field's whole
 * typing history; the field reports the change as input, like typing.
 */
export function installTextFieldHistory(doc: Document = document): () => void {
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.defaultPrevented || !isTextField(e.target instanceof Element ? e.target : null)) return;
    const command = historyCommand(e);
    if (!command) return;
    e.preventDefault();
    doc.execCommand(command);
  };
  doc.addEventListener('keydown', onKeyDown);
  return () => doc.removeEventListener('keydown', onKeyDown);
}

const EXTERNAL = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/**
 * What a click on a link should do: `external` hands the address to the default handler,
 * `fragment` scrolls inside the page, `block` cancels it (anything that would navigate
 * the window away), `none` leaves it alone.
 */
export function classifyLinkClick(
  href: string,
  base: string,
  e: Pick<MouseEvent, 'button' | 'metaKey' | 'altKey'>,
): 'external' | 'fragment' | 'block' | 'none' {
  if (e.button !== 0 || e.metaKey || e.altKey) return 'none';
  if (href.startsWith('#')) return 'fragment';
  let url: URL;
  try {
    url = new URL(href, base);
  } catch {
    return 'block';
  }
  if (EXTERNAL.has(url.protocol)) return 'external';
  const here = new URL(base);
  if (url.origin === here.origin && url.pathname === here.pathname && url.hash) return 'fragment';
  return 'block';
}

/**
 * Every link click that would leave the app's page is cancelled; http, https, mailto and
 * tel addresses go to the system's default handler instead (also plain clicks: following
 * them inside the window would throw away the workspace and its unsaved drafts).
 */
export function installLinkInterceptor(doc: Document = document): () => void {
  const onClick = (e: MouseEvent) => {
    if (e.defaultPrevented) return;
    const target = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!target) return;
    const href = target.getAttribute('href') ?? '';
    const verdict = classifyLinkClick(href, doc.baseURI, e);
    if (verdict === 'external') {
      e.preventDefault();
      openUrl(new URL(href, doc.baseURI).href).catch((err) => console.error('Open link failed:', err));
    } else if (verdict === 'block') {
      e.preventDefault();
    }
  };
  doc.addEventListener('click', onClick);
  return () => doc.removeEventListener('click', onClick);
}
