// The explorer column on the left: three action buttons, then the folder tree and the recent
// list, or an empty state when there is neither. The outer box is `sidebarWidth` wide while
// shown and 0 wide while hidden and clips the content, which keeps its width, so the column
// slides in and out. A strip along its right edge resizes it.
import { useRef, useState, type PointerEvent } from 'react';
import { useStore, useStrings, useWorkspaceSelector } from '../state/context';
import { displayName, shortDir } from '../documents/documents';
import { DocumentIcon } from '../icons';
import { clearRecent, newFile, openEntry, openFolder, openWithDialog } from '../documents/opening';
import { ChevronIcon, FileIcon, FolderIcon, PlusIcon } from './icons';
import { dragWidth } from './sidebarWidth';
import { Tree } from './Tree';
import { commandKeys } from '../commands/keys';

export function Sidebar() {
  const store = useStore();
  const open = useWorkspaceSelector((s) => s.sidebarOpen);
  const width = useWorkspaceSelector((s) => s.sidebarWidth);
  const tree = useWorkspaceSelector((s) => s.fileTree);
  const hasRecent = useWorkspaceSelector((s) => s.recentFiles.length > 0);
  const [resizing, setResizing] = useState(false);
  const drag = useRef<{ startX: number; startWidth: number; width: number } | null>(null);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { startX: e.clientX, startWidth: width, width };
    setResizing(true);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const next = dragWidth(d.startWidth, e.clientX - d.startX);
    if (next === d.width) return;
    d.width = next;
    store.dispatch({ type: 'sidebar/width', width: next, commit: false });
  };
  const endDrag = () => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    setResizing(false);
    // The stored width is written once, when the button is released.
    store.dispatch({ type: 'sidebar/width', width: d.width, commit: true });
  };

  return (
    <aside
      className={`sidebar no-print${resizing ? ' is-resizing' : ''}`}
      style={{ width: open ? width : 0 }}
      aria-hidden={!open}
      inert={!open}
    >
      <div className="sidebar-inner" style={{ width }}>
        <Actions />
        <div className="sidebar-scroll">
          {tree && <Tree tree={tree} />}
          {hasRecent && <Recent />}
          {!tree && !hasRecent && <EmptyState />}
        </div>
      </div>
      {open && (
        <div
          className={`sidebar-resizer${resizing ? ' is-active' : ''}`}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
          onLostPointerCapture={endDrag}
        />
      )}
    </aside>
  );
}

function Actions() {
  const store = useStore();
  const { t } = useStrings();
  const actions = [
    { key: 'new', icon: <PlusIcon />, run: () => newFile(store) },
    { key: 'file', icon: <FileIcon />, run: () => openWithDialog(store) },
    { key: 'folder', icon: <FolderIcon />, run: () => openFolder(store) },
  ];
  return (
    <div className="sidebar-actions">
      {actions.map((a) => (
        <button key={a.key} type="button" className="sidebar-action" data-action={a.key} onClick={() => void a.run()}>
          {a.icon}
          <span>{t(a.key)}</span>
        </button>
      ))}
    </div>
  );
}

function Recent() {
  const store = useStore();
  const { t } = useStrings();
  const recent = useWorkspaceSelector((s) => s.recentFiles);
  const activeTab = useWorkspaceSelector((s) => s.activeTab);
  const [collapsed, setCollapsed] = useState(false);
  return (
    <section className="explorer-recent">
      <div className="explorer-header">
        <button
          type="button"
          className={`recent-toggle${collapsed ? '' : ' is-open'}`}
          aria-expanded={!collapsed}
          onClick={() => setCollapsed((c) => !c)}
        >
          <ChevronIcon />
          <span className="explorer-title">{t('recent')}</span>
        </button>
        <button
          type="button"
          className="explorer-header-button recent-clear"
          title={t('clear.recent')}
          onClick={() => clearRecent(store)}
        >
          {t('clear')}
        </button>
      </div>
      {!collapsed && (
        <ul className="recent-list">
          {recent.map((entry) => (
            <li key={entry.path}>
              <button
                type="button"
                className={`sidebar-recent${entry.path === activeTab ? ' is-active' : ''}`}
                data-path={entry.path}
                onClick={() => void openEntry(store, entry)}
              >
                <span className="sidebar-recent-name">{displayName(entry.path)}</span>
                <span className="sidebar-recent-dir">{shortDir(entry.dir)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function EmptyState() {
  const store = useStore();
  const { t } = useStrings();
  const actions = [
    { key: 'new', badge: commandKeys('new_file'), run: () => newFile(store) },
    { key: 'file', badge: commandKeys('open_file'), run: () => openWithDialog(store) },
    { key: 'folder', badge: commandKeys('open_folder'), run: () => openFolder(store) },
  ];
  return (
    <div className="sidebar-empty">
      <DocumentIcon size={44} />
      <h2 className="sidebar-empty-heading">{t('sidebar.empty.heading')}</h2>
      <p className="sidebar-empty-sub">{t('sidebar.empty.sub')}</p>
      <div className="sidebar-empty-actions">
        {actions.map((a) => (
          <button key={a.key} type="button" className="sidebar-empty-button" onClick={() => void a.run()}>
            <span>{t(a.key)}</span>
            <kbd className="kbd">{a.badge}</kbd>
          </button>
        ))}
      </div>
    </div>
  );
}
