// The band across the top of the window: sidebar button and the active document's title. Its
// empty area moves the window (data-drag-region); buttons never do.
import { useStore, useStrings, useWorkspace } from '../state/context';
import { displayName } from '../documents/documents';
import { SidebarIcon } from '../icons';
import { APP_TITLE } from '../state/persistence';
import { SettingsIcon } from '../settings/SettingsIcon';

export function Toolbar() {
  const store = useStore();
  const { t } = useStrings();
  const state = useWorkspace();
  const tab = state.tabs.find((x) => x.path === state.activeTab) ?? null;
  const dot = tab?.conflict ? 'conflict' : tab?.dirty ? 'dirty' : null;
  return (
    <header className="toolbar no-print" data-drag-region="true">
      <button
        type="button"
        className={`toolbar-button${state.sidebarOpen ? ' is-on' : ''}`}
        aria-label={t('shortcut.toggleSidebar')}
        aria-pressed={state.sidebarOpen}
        onClick={() => store.dispatch({ type: 'sidebar/toggle' })}
      >
        <SidebarIcon />
      </button>
      <div className="toolbar-title" data-drag-region="true">
        <span className="toolbar-title-text" data-drag-region="true">
          {tab ? displayName(tab.path) : APP_TITLE}
        </span>
        {dot && <span className={`state-dot state-dot-${dot}`} aria-hidden="true" />}
      </div>
      <button
        type="button"
        className={`toolbar-button${state.settingsOpen ? ' is-on' : ''}`}
        aria-label={t('settings')}
        onClick={() => store.dispatch({ type: 'overlay/set', overlay: 'settingsOpen', open: !state.settingsOpen })}
      >
        <SettingsIcon />
      </button>
    </header>
  );
}
