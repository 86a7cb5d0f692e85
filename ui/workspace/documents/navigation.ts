// Following links between documents, and going back and forward along the way, like a help
// viewer: the window keeps one history of reading positions for as long as it runs.
//
// A link is checked before anything opens: a place outside the allowed folders is refused
// with the bridge's own refusal, a missing file gets a "File not found" notice, a folder opens
// nothing, and a file of another kind is offered to the system's default application.
import { exists, onHistoryNavigate, openPath as openWithDefaultApp, stat } from '../../bridge/services';
import type { Arrival, LinkNavigator, Position } from '../../render/links';
import { entryOf, isSupported } from './documents';
import { showNotice } from '../notices/notices';
import { openEntry } from './opening';
import type { WorkspaceStore } from '../state/store';

/** How many positions the window remembers in each direction. */
export const HISTORY_LIMIT = 100;

/** Back and forward stacks of reading positions. */
export class LinkHistory {
  private back: Position[] = [];
  private forward: Position[] = [];

  /** A new step away from `from`: it can be gone back to, and the way forward is forgotten. */
  push(from: Position): void {
    this.back.push(from);
    if (this.back.length > HISTORY_LIMIT) this.back.shift();
    this.forward = [];
  }

  /** The position to go back to from `current`, which becomes the way forward; null at the start. */
  goBack(current: Position | null): Position | null {
    return this.step(this.back, this.forward, current);
  }

  goForward(current: Position | null): Position | null {
    return this.step(this.forward, this.back, current);
  }

  get canGoBack(): boolean {
    return this.back.length > 0;
  }

  get canGoForward(): boolean {
    return this.forward.length > 0;
  }

  private step(from: Position[], to: Position[], current: Position | null): Position | null {
    const next = from.pop();
    if (!next) return null;
    if (current) to.push(current);
    return next;
  }
}

/** The one-line message of a bridge rejection. */
function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export interface Navigator extends LinkNavigator {
  /** As the link navigator's, resolving when the link has been followed or refused. */
  follow(path: string, fragment: string | null, options: { background: boolean; from: Position }): Promise<void>;
  back(): Promise<void>;
  forward(): Promise<void>;
  readonly history: LinkHistory;
}

export function createNavigator(store: WorkspaceStore): Navigator {
  const history = new LinkHistory();
  const arrivals = new Map<string, Arrival>();
  const arrivalListeners = new Set<() => void>();
  const positionSources: (() => Position | null)[] = [];

  const requestArrival = (path: string, arrival: Arrival) => {
    arrivals.set(path, arrival);
    for (const listener of [...arrivalListeners]) listener();
  };

  /** Where the reader is now: the shown view's position, or the active tab's top. */
  const here = (): Position | null => {
    const source = positionSources[positionSources.length - 1];
    const shown = source?.() ?? null;
    const active = store.getState().activeTab;
    if (shown && shown.path === active) return shown;
    return active === null ? null : { path: active, top: 0 };
  };

  /**
   * Shows `path` (opened after the active tab when it is not open) and scrolls it as `arrival`
   * says once it is rendered. Resolves false when the document could not be opened.
   */
  const show = async (path: string, arrival: Arrival | null, background: boolean): Promise<boolean> => {
    if (arrival) arrivals.set(path, arrival);
    else arrivals.delete(path);
    let failure: unknown = null;
    const opened = await openEntry(store, entryOf(path), {
      afterActive: true,
      background,
      onFailure: (err) => (failure = err),
    });
    if (!opened) {
      arrivals.delete(path);
      showNotice(`Could not open ${path}: ${messageOf(failure)}`, 'error');
      return false;
    }
    // The document may have been shown already (its tab was active): scroll it now.
    if (arrival) requestArrival(path, arrival);
    return true;
  };

  /** Whether a link's target may be opened as a document; tells the reader why not otherwise. */
  const checkTarget = async (path: string): Promise<boolean> => {
    try {
      if (!(await exists(path))) {
        showNotice(`File not found: ${path}`, 'error');
        return false;
      }
      const info = await stat(path);
      if (info.isDirectory) return false;
    } catch (err) {
      // The access policy's refusal, worded as for any refused read.
      console.error('Open link failed:', err);
      showNotice(messageOf(err), 'error');
      return false;
    }
    if (isSupported(path)) return true;
    const name = path.slice(path.lastIndexOf('/') + 1);
    showNotice(`${name} is not a document Quillora shows.`, 'info', {
      action: {
        label: 'Open with default application',
        run: () => {
          openWithDefaultApp(path).catch((err: unknown) => {
            console.error('Open with default application failed:', err);
            showNotice(messageOf(err), 'error');
          });
        },
      },
    });
    return false;
  };

  const go = async (target: Position | null): Promise<void> => {
    if (!target) return;
    if (store.getState().activeTab === target.path) {
      requestArrival(target.path, { top: target.top });
      return;
    }
    if (!store.tab(target.path) && !(await checkTarget(target.path))) return;
    await show(target.path, { top: target.top }, false);
  };

  return {
    history,
    async follow(path, fragment, { background, from }) {
      if (path === from.path && !background) {
        history.push(from);
        requestArrival(path, fragment === null ? { top: 0 } : { fragment });
        return;
      }
      if (!store.tab(path) && !(await checkTarget(path))) return;
      if ((await show(path, fragment === null ? null : { fragment }, background)) && !background) history.push(from);
    },
    jumped(from) {
      history.push(from);
    },
    takeArrival(path) {
      const arrival = arrivals.get(path) ?? null;
      arrivals.delete(path);
      return arrival;
    },
    onArrival(listener) {
      arrivalListeners.add(listener);
      return () => {
        arrivalListeners.delete(listener);
      };
    },
    showPosition(source) {
      positionSources.push(source);
      return () => {
        const at = positionSources.lastIndexOf(source);
        if (at >= 0) positionSources.splice(at, 1);
      };
    },
    back: () => go(history.goBack(here())),
    forward: () => go(history.goForward(here())),
  };
}

/** True when keys typed into the element are text (an editor or a field), not commands. */
function typingInto(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.closest('input, textarea, select, [contenteditable="true"]') !== null;
}

/**
 * Alt+Left and Alt+Right, and the mouse's back and forward buttons (which the window hands
 * over as `history-navigate` events), go back and forward in the window's history. Returns
 * the function that removes the bindings.
 */
export function installHistoryKeys(navigator: Navigator, doc: Document = document): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (!e.altKey || e.ctrlKey || e.shiftKey || e.metaKey || typingInto(e.target)) return;
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    void (e.key === 'ArrowLeft' ? navigator.back() : navigator.forward());
  };
  doc.addEventListener('keydown', onKey);
  const unlisten = onHistoryNavigate((direction) => {
    if (direction === 'back') void navigator.back();
    else if (direction === 'forward') void navigator.forward();
  });
  return () => {
    doc.removeEventListener('keydown', onKey);
    unlisten();
  };
}
