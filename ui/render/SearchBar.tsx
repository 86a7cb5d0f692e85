// The in-document search bar: floats at the top right of the rendered view's scroll area and
// scrolls with the document. It shows the state of a `SearchSession`.
import { useEffect, useRef, useSyncExternalStore, type KeyboardEvent } from 'react';
import type { SearchSession } from './search';

export interface SearchBarLabels {
  placeholder: string;
  noResult: string;
  prev: string;
  next: string;
  close: string;
}

export function SearchBar({ session, labels }: { session: SearchSession; labels: SearchBarLabels }) {
  const state = useSyncExternalStore(session.subscribe, session.snapshot);
  const field = useRef<HTMLInputElement>(null);

  // Shown: the field takes the focus with its text selected. Pressing the shortcut again while
  // the bar is shown does not bring the focus back.
  useEffect(() => {
    if (!state.open) return;
    field.current?.focus();
    field.current?.select();
  }, [state.open]);

  if (!state.open) return null;

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    // Keys that finish a composition belong to the input method.
    if (e.nativeEvent.isComposing) return;
    if (e.key === 'Enter') {
      if (e.shiftKey) session.previous();
      else session.next();
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      session.next();
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      session.previous();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      session.close();
    }
  };

  const none = state.count === 0;
  return (
    <div className="search-bar no-print" role="search">
      <input
        ref={field}
        className="search-field"
        type="text"
        value={state.query}
        placeholder={labels.placeholder}
        aria-label={labels.placeholder}
        spellCheck={false}
        onChange={(e) => session.setQuery(e.currentTarget.value)}
        onCompositionStart={() => session.compositionStart()}
        onCompositionEnd={(e) => session.compositionEnd(e.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
      {state.query !== '' && (
        <span className={`search-count${none ? ' is-empty' : ''}`} aria-live="polite">
          {none ? labels.noResult : `${state.current + 1} / ${state.count}`}
        </span>
      )}
      <span className="search-steps">
        <button type="button" className="search-button" title={labels.prev} aria-label={labels.prev} disabled={none} onClick={() => session.previous()}>
          ↑
        </button>
        <button type="button" className="search-button" title={labels.next} aria-label={labels.next} disabled={none} onClick={() => session.next()}>
          ↓
        </button>
      </span>
      <button type="button" className="search-button search-close" title={labels.close} aria-label={labels.close} onClick={() => session.close()}>
        ✕
      </button>
    </div>
  );
}

/**
 * Ctrl+F (key value exactly "f"; Shift is not looked at) opens the search while the document is
 * read, also before one is shown; in edit mode the key is left to the editor.
 */
export function installSearchShortcut(session: SearchSession, editing: () => boolean, target: Window = window): () => void {
  const onKey = (e: globalThis.KeyboardEvent) => {
    if (!(e.ctrlKey || e.metaKey) || e.key !== 'f' || editing()) return;
    e.preventDefault();
    session.open();
  };
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}
