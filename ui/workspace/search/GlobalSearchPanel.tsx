// The global search panel: a tinted layer over the window with the query field and the
// results. It stays mounted while closed so that the search it shows keeps following the
// tree; query and results outlive closing.
import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent, type MouseEvent } from 'react';
import { openEntry } from '../documents/opening';
import { useStore, useStrings, useWorkspaceSelector } from '../state/context';
import { globalSearchOf, needleOf, resultFolder, resultTitle, type SearchResult } from './globalSearch';

/** The field takes the focus this long after the panel opens, once the panel is in place. */
export const FOCUS_DELAY_MS = 50;

/**
 * New results are drawn this many at first (more than the panel shows), then this many more
 * per frame: thousands of results drawn at once would hold the window for a second.
 */
export const FIRST_RESULTS = 30;
export const RESULTS_PER_FRAME = 80;

/** How many of `results` to draw: a first screenful, growing by a slice each frame. */
function useDrawnCount(results: readonly SearchResult[], drawing: boolean): number {
  const [drawn, setDrawn] = useState({ results, count: FIRST_RESULTS });
  const count = drawn.results === results ? drawn.count : FIRST_RESULTS;
  useEffect(() => {
    if (!drawing || count >= results.length) return;
    const frame = requestAnimationFrame(() => setDrawn({ results, count: count + RESULTS_PER_FRAME }));
    return () => cancelAnimationFrame(frame);
  }, [results, count, drawing]);
  return Math.min(count, results.length);
}

export function GlobalSearchPanel() {
  const store = useStore();
  const search = useMemo(() => globalSearchOf(store), [store]);
  useEffect(() => search.start(), [search]);
  const view = useSyncExternalStore(search.subscribe, search.getView);
  const open = useWorkspaceSelector((s) => s.globalSearchOpen);
  const { t } = useStrings();
  const field = useRef<HTMLInputElement>(null);
  const drawn = useDrawnCount(view.results, open);
  const choose = useCallback(
    (result: SearchResult) => {
      const { name, path, dir } = result.file;
      store.dispatch({ type: 'overlay/set', overlay: 'globalSearchOpen', open: false });
      void openEntry(store, { name, path, dir });
    },
    [store],
  );

  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => field.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open]);

  if (!open) return null;
  const close = () => store.dispatch({ type: 'overlay/set', overlay: 'globalSearchOpen', open: false });
  const onLayerClick = (e: MouseEvent<HTMLDivElement>) => {
    if (e.target === e.currentTarget) close();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    close();
  };

  let status: string | null = null;
  if (needleOf(view.query) !== null && view.results.length === 0) {
    status = view.searching ? t('gsearch.searching') : t('gsearch.noResult');
  }

  return (
    <div className="gsearch-layer no-print" onClick={onLayerClick}>
      <div className="gsearch-panel" role="dialog" aria-label={t('search')}>
        <div className="gsearch-head">
          <div className="gsearch-heading">{t('search')}</div>
          <input
            ref={field}
            className="gsearch-field"
            type="text"
            value={view.query}
            placeholder={t('gsearch.placeholder')}
            spellCheck={false}
            onChange={(e) => search.setQuery(e.target.value)}
            onKeyDown={onKeyDown}
          />
        </div>
        <div className="gsearch-results">
          {status !== null && <div className="gsearch-status">{status}</div>}
          {view.results.slice(0, drawn).map((result) => (
            <ResultRow key={result.file.path} result={result} onChoose={choose} />
          ))}
        </div>
      </div>
    </div>
  );
}

/** One result; drawn once, not again with every slice that follows it. */
const ResultRow = memo(function ResultRow({ result, onChoose }: { result: SearchResult; onChoose: (result: SearchResult) => void }) {
  return (
    <button type="button" className="gsearch-result" data-path={result.file.path} onClick={() => onChoose(result)}>
      <span className="gsearch-result-name">{resultTitle(result.file.name)}</span>
      <span className="gsearch-result-dir">{resultFolder(result.file)}</span>
      {result.lines.length > 0 && (
        <span className="gsearch-lines">
          {result.lines.map((hit) => (
            <span key={hit.line} className="gsearch-line">
              <span className="gsearch-line-no">{hit.line}</span>
              <span className="gsearch-line-text">{hit.text}</span>
            </span>
          ))}
        </span>
      )}
    </button>
  );
});
