// The settings panel: themes, reading typography and language, in a floating panel that the
// header drags around. It stays mounted while closed, so it reopens where it was left.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { useStore, useStrings, useWorkspace } from '../state/context';
import { DEFAULT_TYPOGRAPHY } from '../state/types';
import { THEMES } from '../theme/themes';
import { APP_VERSION } from '../../version';
import { centredPosition, clampPosition, DragGuard, draggedPosition, PANEL_HEIGHT, PANEL_WIDTH, type Position, type Size } from './geometry';
import { displayValue, SLIDERS } from './sliders';

const LANGUAGES = [
  { id: 'zh', name: '中文' },
  { id: 'en', name: 'English' },
] as const;

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), [tabindex]:not([tabindex="-1"])';

const windowSize = (): Size => ({ width: window.innerWidth, height: window.innerHeight });

export function SettingsPanel() {
  const store = useStore();
  const { t, lang } = useStrings();
  const { settingsOpen, theme, typo } = useWorkspace();
  // Centred when first opened (the window may have no size yet while the page starts), then
  // kept where it was left while closed.
  const [pos, setPos] = useState<Position | null>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const guard = useRef(new DragGuard()).current;
  const drag = useRef<{ pointer: number; from: { x: number; y: number }; start: Position } | null>(null);

  const close = useCallback(() => store.dispatch({ type: 'overlay/set', overlay: 'settingsOpen', open: false }), [store]);
  const panelSize = (): Size => {
    const r = panelRef.current?.getBoundingClientRect();
    return r && r.width > 0 && r.height > 0 ? { width: r.width, height: r.height } : { width: PANEL_WIDTH, height: PANEL_HEIGHT };
  };

  // While open, a window that shrank never hides the panel.
  useLayoutEffect(() => {
    if (!settingsOpen) return;
    const keep = () => setPos((p) => clampPosition(p ?? centredPosition(windowSize()), panelSize(), windowSize()));
    keep();
    window.addEventListener('resize', keep);
    return () => window.removeEventListener('resize', keep);
  }, [settingsOpen]);

  // The keyboard stays inside the open panel; on closing, the focus goes back where it was.
  // (After the commit: React puts the focus back on the element that had it during a commit.)
  useEffect(() => {
    if (!settingsOpen) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first = panelRef.current?.querySelector<HTMLElement>('.settings-theme.is-current') ?? panelRef.current;
    first?.focus();
    return () => {
      if (before?.isConnected) before.focus();
    };
  }, [settingsOpen]);

  useEffect(() => {
    // A drag cut short by closing must not leave the guard thinking it goes on.
    if (!settingsOpen && drag.current) {
      drag.current = null;
      guard.end();
    }
  }, [settingsOpen, guard]);

  const onHeaderDown = (e: PointerEvent<HTMLElement>) => {
    if (e.button !== 0 || (e.target as Element).closest('button')) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    if (!pos) return;
    drag.current = { pointer: e.pointerId, from: { x: e.clientX, y: e.clientY }, start: pos };
    guard.begin();
  };
  const onHeaderMove = (e: PointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId) return;
    setPos(draggedPosition(d.start, d.from, { x: e.clientX, y: e.clientY }, panelSize(), windowSize()));
  };
  const onHeaderUp = (e: PointerEvent<HTMLElement>) => {
    if (!drag.current || drag.current.pointer !== e.pointerId) return;
    drag.current = null;
    guard.end();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (e.key === 'Tab') {
      const items = [...(panelRef.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [])];
      if (items.length === 0) return;
      const first = items[0]!;
      const last = items[items.length - 1]!;
      const at = document.activeElement;
      if (e.shiftKey && (at === first || !panelRef.current?.contains(at))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (at === last || !panelRef.current?.contains(at))) {
        e.preventDefault();
        first.focus();
      }
    }
  };

  return (
    <div
      className="settings-backdrop no-print"
      hidden={!settingsOpen}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && guard.pressOutsideCloses()) close();
      }}
    >
      <div
        ref={panelRef}
        className="settings-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-title"
        tabIndex={-1}
        style={pos ? { left: pos.left, top: pos.top } : undefined}
        onKeyDown={onKeyDown}
      >
        <header
          className="settings-header"
          onPointerDown={onHeaderDown}
          onPointerMove={onHeaderMove}
          onPointerUp={onHeaderUp}
          onPointerCancel={onHeaderUp}
          onLostPointerCapture={onHeaderUp}
        >
          <h2 id="settings-title">{t('settings')}</h2>
          <button type="button" className="settings-close" aria-label={t('search.close')} onClick={close}>
            ✕
          </button>
        </header>

        <section className="settings-section">
          <h3>{t('theme')}</h3>
          <div className="settings-themes">
            {THEMES.map(({ id, swatch }) => (
              <button
                key={id}
                type="button"
                className={`settings-theme settings-big${id === theme ? ' is-current' : ''}`}
                aria-pressed={id === theme}
                data-theme-id={id}
                onClick={() => store.dispatch({ type: 'theme/set', theme: id })}
              >
                <span className={`settings-swatch${id === 'dark' || id === 'forest-night' ? ' is-dark' : ''}`} style={{ background: swatch }} />
                <span className="settings-theme-name">{t(`theme.${id}`)}</span>
              </button>
            ))}
          </div>
        </section>

        <section className="settings-section">
          <h3>{t('typo')}</h3>
          {SLIDERS.map((s) => (
            <label key={s.field} className="settings-slider">
              <span className="settings-slider-label">{t(s.label)}</span>
              <input
                type="range"
                min={s.min}
                max={s.max}
                step={s.step}
                value={typo[s.field]}
                data-field={s.field}
                onChange={(e) => {
                  const value = Number(e.currentTarget.value);
                  if (Number.isFinite(value)) store.dispatch({ type: 'typo/set', typo: { ...store.getState().typo, [s.field]: value } });
                }}
              />
              <span className="settings-slider-value">{displayValue(typo[s.field], s)}</span>
            </label>
          ))}
          <button
            type="button"
            className="settings-reset settings-big"
            onClick={() => store.dispatch({ type: 'typo/set', typo: { ...DEFAULT_TYPOGRAPHY } })}
          >
            {t('typo.reset')}
          </button>
        </section>

        <section className="settings-section">
          <h3>{t('language')}</h3>
          <div className="settings-languages">
            {LANGUAGES.map(({ id, name }) => (
              <button
                key={id}
                type="button"
                className={`settings-language settings-big${id === lang ? ' is-current' : ''}`}
                aria-pressed={id === lang}
                onClick={() => store.dispatch({ type: 'lang/set', lang: id })}
              >
                {name}
              </button>
            ))}
          </div>
        </section>

        <footer className="settings-footer">Quillora v{APP_VERSION}</footer>
      </div>
    </div>
  );
}
