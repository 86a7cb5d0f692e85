// The explorer tree: a header with the folder's name, then the root folder and everything
// below it. Folders collapse by click (remembered in `collapsedDirs` across refreshes); files
// open by click and offer their actions on a right-click.
import { useState, type MouseEvent } from 'react';
import { useStore, useStrings, useWorkspaceSelector } from '../context';
import { displayName } from '../documents';
import { CloseIcon } from '../icons';
import { closeFolder, openEntry } from '../opening';
import type { DirNode, FileNode, TreeNode } from '../types';
import { ContextMenu, type MenuAt } from './ContextMenu';
import { ChevronIcon } from './icons';

const lastSegment = (path: string | null) => (path ?? '').replace(/\/+$/, '').split('/').pop() ?? '';

export function Tree({ tree }: { tree: DirNode }) {
  const store = useStore();
  const { t } = useStrings();
  const rootPath = useWorkspaceSelector((s) => s.rootPath);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const title = lastSegment(rootPath) || t('explorer');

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
      <div role="tree">
        <Node node={tree} depth={0} onMenu={setMenu} />
      </div>
      {menu && <ContextMenu at={menu} onClose={() => setMenu(null)} />}
    </section>
  );
}

function Node({ node, depth, onMenu }: { node: TreeNode; depth: number; onMenu: (at: MenuAt) => void }) {
  return node.type === 'dir' ? <Folder node={node} depth={depth} onMenu={onMenu} /> : <File node={node} depth={depth} onMenu={onMenu} />;
}

function Folder({ node, depth, onMenu }: { node: DirNode; depth: number; onMenu: (at: MenuAt) => void }) {
  const store = useStore();
  const collapsed = useWorkspaceSelector((s) => s.collapsedDirs.has(node.path));
  return (
    <>
      <div
        role="treeitem"
        aria-expanded={!collapsed}
        className={`tree-row tree-folder${collapsed ? '' : ' is-open'}`}
        style={{ paddingLeft: 10 + 14 * depth }}
        data-path={node.path}
        onClick={() => store.dispatch({ type: 'folder/toggleCollapsed', path: node.path })}
      >
        <ChevronIcon />
        <span className="tree-label">{node.name}</span>
      </div>
      {!collapsed && node.children.map((child) => <Node key={child.path} node={child} depth={depth + 1} onMenu={onMenu} />)}
    </>
  );
}

function File({ node, depth, onMenu }: { node: FileNode; depth: number; onMenu: (at: MenuAt) => void }) {
  const store = useStore();
  const active = useWorkspaceSelector((s) => s.activeTab === node.path);
  const openMenu = (e: MouseEvent) => {
    e.preventDefault();
    onMenu({ x: e.clientX, y: e.clientY, path: node.path });
  };
  return (
    <div
      role="treeitem"
      aria-selected={active}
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
