// The row of open documents, shown from two tabs on. A click activates a tab; its close
// button closes it (with the unsaved-changes question) without activating it first. The
// active tab is always scrolled into view, and tabs of the same name show the folder that
// tells them apart.
import { useLayoutEffect, useRef } from 'react';
import { useStore, useWorkspace } from '../state/context';
import { displayName } from '../documents/documents';
import { CloseIcon } from '../icons';
import { closeTab } from '../documents/opening';
import type { Tab } from '../state/types';

/**
 * For each tab whose display name another tab shares, the shortest end of its folder path
 * ("docs", then "a/docs", ...) that no other tab of that name has; null for unique names.
 */
export function distinguishingFolders(tabs: readonly Pick<Tab, 'path' | 'dir'>[]): Map<string, string | null> {
  const out = new Map<string, string | null>();
  const byName = new Map<string, Pick<Tab, 'path' | 'dir'>[]>();
  for (const tab of tabs) {
    const name = displayName(tab.path);
    byName.set(name, [...(byName.get(name) ?? []), tab]);
  }
  for (const group of byName.values()) {
    if (group.length < 2) {
      out.set(group[0]!.path, null);
      continue;
    }
    const segments = group.map((t) => t.dir.split('/').filter(Boolean));
    const longest = Math.max(...segments.map((s) => s.length));
    for (let i = 0; i < group.length; i++) {
      const own = segments[i]!;
      let shown = own.slice(-1).join('/');
      for (let k = 1; k <= longest; k++) {
        const tail = own.slice(-k).join('/');
        shown = tail;
        const clash = segments.some((other, j) => j !== i && other.slice(-k).join('/') === tail);
        if (!clash) break;
      }
      out.set(group[i]!.path, shown || '/');
    }
  }
  return out;
}

/** Scrolls the bar sideways just enough to show the element whole. */
function reveal(bar: HTMLElement, el: HTMLElement): void {
  const barBox = bar.getBoundingClientRect();
  const box = el.getBoundingClientRect();
  if (box.left < barBox.left) bar.scrollLeft -= barBox.left - box.left + 10;
  else if (box.right > barBox.right) bar.scrollLeft += box.right - barBox.right + 10;
}

export function TabBar() {
  const store = useStore();
  const { tabs, activeTab } = useWorkspace();
  const bar = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const active = bar.current?.querySelector<HTMLElement>('.tab.is-active');
    if (bar.current && active) reveal(bar.current, active);
  }, [activeTab, tabs.length]);

  if (tabs.length < 2) return null;
  const folders = distinguishingFolders(tabs);
  return (
    <div
      className="tab-bar no-print"
      role="tablist"
      ref={bar}
      onWheel={(e) => {
        // A plain mouse wheel only scrolls vertically; the bar only scrolls sideways.
        if (e.deltaX === 0 && e.deltaY !== 0) e.currentTarget.scrollLeft += e.deltaY;
      }}
    >
      {tabs.map((tab) => {
        const dot = tab.conflict ? 'conflict' : tab.dirty ? 'dirty' : null;
        const folder = folders.get(tab.path) ?? null;
        return (
          <div
            key={tab.path}
            role="tab"
            aria-selected={tab.path === activeTab}
            className={`tab${tab.path === activeTab ? ' is-active' : ''}`}
            title={tab.path}
            data-path={tab.path}
            onClick={() => store.dispatch({ type: 'tab/activate', path: tab.path })}
          >
            {dot && <span className={`tab-dot state-dot-${dot}`} aria-hidden="true" />}
            <span className="tab-name">{displayName(tab.path)}</span>
            {folder !== null && (
              <span className="tab-folder">
                <bdi>{folder}</bdi>
              </span>
            )}
            <button
              type="button"
              className="tab-close"
              aria-label="Close"
              onClick={(e) => {
                e.stopPropagation();
                void closeTab(store, tab.path);
              }}
            >
              <CloseIcon />
            </button>
          </div>
        );
      })}
    </div>
  );
}
