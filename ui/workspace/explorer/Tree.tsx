// The explorer tree: a header with the folder's name, then the root folder and everything
// below it. Folders collapse by click (remembered in `collapsedDirs` across refreshes); files
// open by click and offer their actions on a right-click.
//
// A folder can hold thousands of documents, so the tree is drawn as a flat list of rows of
// fixed heights and only the rows near the visible part of the sidebar are in the page;
// spacers above and below stand in for the rest and keep the scroll height right.
import { useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { useStore, useStrings, useWorkspaceSelector } from '../state/context';
import { displayName, readableName } from '../documents/documents';
import { CloseIcon } from '../icons';
import { closeFolder, openEntry } from '../documents/opening';
import type { DirNode, FileNode, TreeNode } from '../state/types';
import { ContextMenu, type MenuAt } from './ContextMenu';
import { ChevronIcon } from './icons';

const lastSegment = (path: string | null) => (path ?? '').replace(/\/+$/, '').split('/').pop() ?? '';

/** Row heights in pixels; the style sheet gives `.tree-folder` and `.tree-file` the same. */
export const ROW_HEIGHT = { dir: 28, file: 31 } as const;
/** Rows are drawn this far beyond the visible part, above and below. */
const OVERSCAN_PX = 800;

export interface TreeRow {
  node: TreeNode;
  depth: number;
  /** Offset of the row's top from the top of the first row. */
  top: number;
}

/** The rows a tree shows in display order: a collapsed folder's contents are left out. */
export function treeRows(tree: DirNode, collapsed: ReadonlySet<string>): { rows: TreeRow[]; height: number } {
  const rows: TreeRow[] = [];
  let top = 0;
  const visit = (node: TreeNode, depth: number) => {
    rows.push({ node, depth, top });
    top += ROW_HEIGHT[node.type];
    if (node.type === 'dir' && !collapsed.has(node.path)) for (const child of node.children) visit(child, depth + 1);
  };
  visit(tree, 0);
  return { rows, height: top };
}

/** Index of the first row whose bottom lies below `y`. */
function firstRowBelow(rows: TreeRow[], y: number): number {
  let lo = 0;
  let hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const row = rows[mid]!;
    if (row.top + ROW_HEIGHT[row.node.type] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The nearest ancestor that scrolls, or null. */
function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return p;
  }
  return null;
}

/**
 * The part of the rows element that is on screen, in its own coordinates, tracked through the
 * scrolling and resizing of its scroll container.
 */
function useVisibleSpan(rowsRef: React.RefObject<HTMLDivElement | null>): { from: number; to: number } {
  const [span, setSpan] = useState({ from: 0, to: typeof window === 'undefined' ? 1000 : window.innerHeight });
  useLayoutEffect(() => {
    const el = rowsRef.current;
    if (!el) return;
    const scroller = scrollParent(el);
    const measure = () => {
      const box = el.getBoundingClientRect();
      const view = scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
      // Without layout (no height known yet) assume a window's height from the top.
      const height = view.bottom - view.top || window.innerHeight;
      const from = Math.max(0, view.top - box.top);
      const next = { from, to: from + height };
      setSpan((prev) => (prev.from === next.from && prev.to === next.to ? prev : next));
    };
    measure();
    const target = scroller ?? window;
    target.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    const observer = typeof ResizeObserver === 'function' && scroller ? new ResizeObserver(measure) : null;
    if (scroller) observer?.observe(scroller);
    return () => {
      target.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [rowsRef]);
  return span;
}

export function Tree({ tree }: { tree: DirNode }) {
  const store = useStore();
  const { t } = useStrings();
  const rootPath = useWorkspaceSelector((s) => s.rootPath);
  const collapsed = useWorkspaceSelector((s) => s.collapsedDirs);
  const activeTab = useWorkspaceSelector((s) => s.activeTab);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const title = lastSegment(rootPath) || t('explorer');
  const rowsRef = useRef<HTMLDivElement>(null);
  const { rows, height } = useMemo(() => treeRows(tree, collapsed), [tree, collapsed]);
  const span = useVisibleSpan(rowsRef);

  const first = firstRowBelow(rows, span.from - OVERSCAN_PX);
  const last = firstRowBelow(rows, span.to + OVERSCAN_PX);
  const shown = rows.slice(first, Math.min(rows.length, last + 1));
  const above = shown[0]?.top ?? 0;
  const end = shown.at(-1);
  const below = end ? height - end.top - ROW_HEIGHT[end.node.type] : 0;

  return (
    <section className="explorer-tree">
      <div className="explorer-header">
        <span className="explorer-title" title={rootPath ?? undefined}>
          {title}
        </span>
        <button
          type="button"
          className="explorer-header-button explorer-close"
          title={t('close.folder')}
          aria-label={t('close.folder')}
          onClick={() => closeFolder(store)}
        >
          <CloseIcon />
        </button>
      </div>
      <div role="tree" ref={rowsRef} style={{ height, paddingTop: above, paddingBottom: below, boxSizing: 'border-box' }}>
        {shown.map(({ node, depth }) =>
          node.type === 'dir' ? (
            <Folder key={node.path} node={node} depth={depth} collapsed={collapsed.has(node.path)} />
          ) : (
            <File key={node.path} node={node} depth={depth} active={node.path === activeTab} onMenu={setMenu} />
          ),
        )}
      </div>
      {menu && <ContextMenu at={menu} onClose={() => setMenu(null)} />}
    </section>
  );
}

function Folder({ node, depth, collapsed }: { node: DirNode; depth: number; collapsed: boolean }) {
  const store = useStore();
  return (
    <div
      role="treeitem"
      aria-expanded={!collapsed}
      aria-level={depth + 1}
      className={`tree-row tree-folder${collapsed ? '' : ' is-open'}`}
      style={{ paddingLeft: 10 + 14 * depth }}
      data-path={node.path}
      onClick={() => store.dispatch({ type: 'folder/toggleCollapsed', path: node.path })}
    >
      <ChevronIcon />
      <span className="tree-label">{readableName(node.name)}</span>
    </div>
  );
}

function File({ node, depth, active, onMenu }: { node: FileNode; depth: number; active: boolean; onMenu: (at: MenuAt) => void }) {
  const store = useStore();
  const openMenu = (e: MouseEvent) => {
    e.preventDefault();
    onMenu({ x: e.clientX, y: e.clientY, path: node.path });
  };
  return (
    <div
      role="treeitem"
      aria-selected={active}
      aria-level={depth + 1}
      className={`tree-row tree-file${active ? ' is-active' : ''}`}
      style={{ paddingLeft: 14 + 14 * depth }}
      data-path={node.path}
      onClick={() => void openEntry(store, node)}
      onContextMenu={openMenu}
    >
      <span className="tree-label">{displayName(node.name)}</span>
    </div>
  );
}
