// The shortcut help: a modal list of the main commands with their keys, above every other
// panel. It closes on Escape (the key goes no further), on its close button and on a click on
// the backdrop; Ctrl+/ opens and closes it (a window-wide key). While open it keeps the
// keyboard focus inside, and on closing gives it back to where it was.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { useStore, useStrings, useWorkspaceSelector } from '../state/context';
import { keyCaps } from '../commands/keys';
import { command, HELP_ROWS } from '../commands/registry';
import { CloseIcon } from '../icons';

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

export function ShortcutHelp() {
  const open = useWorkspaceSelector((s) => s.shortcutHelpOpen);
  return open ? <HelpDialog /> : null;
}

function HelpDialog() {
  const store = useStore();
  const { t } = useStrings();
  const dialog = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const close = () => store.dispatch({ type: 'overlay/set', overlay: 'shortcutHelpOpen', open: false });

  // Focus moves in on opening and back out on closing, to an element that is still there.
  useLayoutEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    closeButton.current?.focus({ preventScroll: true });
    return () => {
      if (previous?.isConnected) previous.focus({ preventScroll: true });
    };
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopImmediatePropagation();
        close();
      } else if (e.key === 'Tab') {
        keepFocusInside(e, dialog.current);
      }
    };
    // Before anything below the dialog sees the key (the settings panel, the search bars).
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  });

  return (
    <div
      className="help-backdrop no-print"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div ref={dialog} className="help-dialog" role="dialog" aria-modal="true" aria-labelledby="help-title">
        <header className="help-header">
          <h2 id="help-title">{t('shortcuts.title')}</h2>
          <button ref={closeButton} type="button" className="help-close" aria-label={t('search.close')} onClick={close}>
            <CloseIcon />
          </button>
        </header>
        <dl className="help-rows">
          {HELP_ROWS.map((id) => {
            const { label, keys } = command(id);
            return (
              <div className="help-row" key={id} data-command={id}>
                <dt>{label ? t(label) : id}</dt>
                <dd>
                  {keys &&
                    keyCaps(keys).map((cap) => (
                      <kbd className="kbd" key={cap}>
                        {cap}
                      </kbd>
                    ))}
                </dd>
              </div>
            );
          })}
        </dl>
        <footer className="help-footer">{t('shortcuts.close')}</footer>
      </div>
    </div>
  );
}

/** Tab and Shift+Tab go round the dialog's own controls and never leave it. */
function keepFocusInside(e: KeyboardEvent, root: HTMLElement | null): void {
  if (!root) return;
  const items = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
  e.preventDefault();
  if (items.length === 0) return;
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next = at < 0 ? 0 : (at + (e.shiftKey ? items.length - 1 : 1)) % items.length;
  items[next]!.focus();
}
