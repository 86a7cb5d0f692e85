// The band across the top of the window: sidebar button, the active document's title with its
// state dot, the path buttons, and the mode and panel buttons at the right end. Its empty area
// moves the window (data-drag-region); buttons never do. The window buttons are the toolkit's
// own, so no room is kept for them here.
import type { ReactNode } from 'react';
import { useStore, useStrings, useWorkspace } from '../state/context';
import { displayName } from '../documents/documents';
import { SidebarIcon } from '../icons';
import { APP_TITLE } from '../state/persistence';
import { canReview } from '../review/review';
import { commandKeys } from '../commands/keys';
import { runCommand, type CommandId } from '../commands/registry';
import type { StringKey } from '../strings';
import { ToolbarButton } from './ToolbarButton';
import { CopyIcon, EditIcon, FocusIcon, ReadIcon, RevealIcon, ReviewIcon, SearchIcon, SettingsIcon } from './icons';

interface Button {
  name: string;
  tip: StringKey;
  /** The command whose keys the tip names; the button runs it unless `run` says otherwise. */
  command?: CommandId;
  run?: () => void;
  on?: boolean;
  icon: ReactNode;
}

export function Toolbar() {
  const store = useStore();
  const { t } = useStrings();
  const state = useWorkspace();
  const tab = state.tabs.find((x) => x.path === state.activeTab) ?? null;
  const dot = tab?.conflict ? 'conflict' : tab?.dirty ? 'dirty' : null;
  const open = (overlay: 'globalSearchOpen' | 'settingsOpen') => () => store.dispatch({ type: 'overlay/set', overlay, open: true });

  const tipOf = (b: Button) => [t(b.tip), b.command ? commandKeys(b.command) : ''].filter(Boolean).join(' ');
  const render = (b: Button, className?: string) => (
    <ToolbarButton
      key={b.name}
      name={b.name}
      tip={tipOf(b)}
      on={b.on}
      className={className}
      onClick={b.run ?? (() => runCommand(store, b.command!))}
    >
      {b.icon}
    </ToolbarButton>
  );

  const pathButtons: Button[] = [
    { name: 'copy-path', tip: 'copy.path', run: () => runCommand(store, 'copy_path'), icon: <CopyIcon /> },
    { name: 'reveal', tip: 'reveal.finder', run: () => runCommand(store, 'reveal'), icon: <RevealIcon /> },
  ];
  const right: Button[] = [
    // The button only opens the panel; its keys open and close it.
    { name: 'search', tip: 'search.shortcut', command: 'find_in_folder', run: open('globalSearchOpen'), icon: <SearchIcon /> },
    {
      name: 'edit',
      tip: state.editing ? 'mode.read' : 'mode.edit',
      run: () => runCommand(store, 'toggle_edit'),
      on: state.editing,
      icon: state.editing ? <ReadIcon /> : <EditIcon />,
    },
    ...(canReview(state)
      ? [
          {
            name: 'review',
            tip: state.reviewMode ? 'review.exit' : 'review.enter',
            command: 'toggle_review',
            on: state.reviewMode,
            icon: <ReviewIcon />,
          } satisfies Button,
        ]
      : []),
    { name: 'focus', tip: 'focus', command: 'toggle_focus', on: state.focusMode, icon: <FocusIcon /> },
  ];

  return (
    <header className="toolbar no-print" data-drag-region="true">
      {render(
        { name: 'sidebar', tip: 'shortcut.toggleSidebar', command: 'toggle_sidebar', on: state.sidebarOpen, icon: <SidebarIcon /> },
        'toolbar-button toolbar-sidebar',
      )}
      <div className="toolbar-title" data-drag-region="true">
        <span className="toolbar-title-text" data-drag-region="true">
          {tab ? displayName(tab.path) : APP_TITLE}
        </span>
        {dot && <span className={`state-dot state-dot-${dot}`} aria-hidden="true" />}
        {tab && pathButtons.map((b) => render(b, 'toolbar-button toolbar-small'))}
      </div>
      <div className="toolbar-right">
        {right.map((b) => render(b, 'toolbar-button toolbar-small'))}
        <span className="toolbar-divider" aria-hidden="true" />
        {render({ name: 'settings', tip: 'settings', run: open('settingsOpen'), icon: <SettingsIcon /> }, 'toolbar-button toolbar-small')}
      </div>
    </header>
  );
}
