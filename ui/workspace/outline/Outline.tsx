// The outline column on the right of the rendered view: the document's headings, the one being
// read highlighted, a click scrolls to its heading. Hidden when there are fewer than two.
import { memo, useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useStrings } from '../state/context';
import { activeHeading, entryIndent, headingSet, readEntries, topLevel, type OutlineEntry } from './outline';
import type { DocumentSurface } from './surface';
import { scrollWithin } from '../../render/links';

/** Outline entries made per frame. */
export const OUTLINE_PART = 200;

export function Outline({ surface }: { surface: DocumentSurface }) {
  const { t } = useStrings();
  const version = useSyncExternalStore(surface.subscribe, surface.snapshot);
  const [entries, setEntries] = useState<OutlineEntry[]>([]);
  const [active, setActive] = useState(-1);
  const headings = useRef<HTMLElement[]>([]);

  // Read on the next frame after the document's blocks changed (or the outline appeared).
  useEffect(() => {
    const scroller = surface.currentScroller();
    if (!scroller) return;
    const frame = requestAnimationFrame(() => {
      headings.current = headingSet(scroller);
      setEntries(readEntries(headings.current));
    });
    return () => cancelAnimationFrame(frame);
  }, [surface, version]);

  // The active heading follows scrolling; at most one measurement per frame, and each one a
  // binary search over the headings.
  useEffect(() => {
    const scroller = surface.currentScroller();
    if (!scroller || entries.length === 0) return;
    let frame = 0;
    const track = () => {
      frame = 0;
      const list = headings.current.filter((h) => h.isConnected);
      setActive(activeHeading(list, scroller.getBoundingClientRect().top));
    };
    track();
    const onScroll = () => {
      if (frame === 0) frame = requestAnimationFrame(track);
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      scroller.removeEventListener('scroll', onScroll);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [surface, entries]);

  const scrollTo = useCallback(
    (idx: number) => {
      const scroller = surface.currentScroller();
      const target = scroller ? headingSet(scroller)[idx] : undefined;
      if (scroller && target) scrollWithin(scroller, target, 'start');
    },
    [surface],
  );

  // A long outline goes in a part per frame: the thousand entries of a long document, made at
  // once, took 60-80 ms to create and more to lay out, in the frame that ends its insertion.
  // New entries start over from their first part in the render that brings them.
  const [grown, setGrown] = useState<{ of: OutlineEntry[]; shown: number }>({ of: entries, shown: OUTLINE_PART });
  const shown = grown.of === entries ? grown.shown : OUTLINE_PART;
  useEffect(() => {
    if (shown >= entries.length) return;
    const frame = requestAnimationFrame(() => setGrown({ of: entries, shown: shown + OUTLINE_PART }));
    return () => cancelAnimationFrame(frame);
  }, [shown, entries]);

  if (entries.length < 2) return null;
  const top = topLevel(entries);

  // A new active heading redraws two entries, not the whole list.
  return (
    <nav className="outline no-print" aria-label={t('outline')}>
      <div className="outline-box">
        <div className="outline-title">{t('outline')}</div>
        {entries.slice(0, shown).map((e) => (
          <Entry key={e.idx} entry={e} indent={entryIndent(e.level, entries, top)} active={e.idx === active} onPick={scrollTo} />
        ))}
      </div>
    </nav>
  );
}

const Entry = memo(function Entry({ entry, indent, active, onPick }: { entry: OutlineEntry; indent: number; active: boolean; onPick: (idx: number) => void }) {
  return (
    <button
      type="button"
      className={`outline-entry${active ? ' is-active' : ''}`}
      style={{ paddingLeft: `${indent}px` }}
      aria-current={active ? 'location' : undefined}
      title={entry.text}
      onClick={() => onPick(entry.idx)}
    >
      {entry.text}
    </button>
  );
});
