// The row of open documents, shown from two tabs on. A click activates a tab; its close
// button closes it (with the unsaved-changes question) without activating it first.
import { useStore, useWorkspace } from './context';
import { displayName } from './documents';
import { CloseIcon } from './icons';
import { closeTab } from './opening';

export function TabBar() {
  const store = useStore();
  const { tabs, activeTab } = useWorkspace();
  if (tabs.length < 2) return null;
  return (
    <div
      className="tab-bar no-print"
      role="tablist"
      onWheel={(e) => {
        // A plain mouse wheel only scrolls vertically; the bar only scrolls sideways.
        if (e.deltaX === 0 && e.deltaY !== 0) e.currentTarget.scrollLeft += e.deltaY;
      }}
    >
      {tabs.map((tab) => {
        const dot = tab.conflict ? 'conflict' : tab.dirty ? 'dirty' : null;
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
