// The stack of notices at the bottom of the window. It is one live region that is always in
// the page, so screen readers announce each notice as it arrives. A notice can be dismissed
// with its close button, or with Escape while focus is inside the stack; pointing at the
// stack or focusing it keeps the notices from fading meanwhile.
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { notices as windowNotices, type Notice, type NoticeCenter } from './notices';

/** How long a dismissed notice takes to fade out (matches the style sheet's transition). */
export const NOTICE_FADE_MS = 220;

interface Shown {
  notice: Notice;
  leaving: boolean;
}

export function Notices({ center = windowNotices }: { center?: NoticeCenter }) {
  const current = useSyncExternalStore(center.subscribe, center.list);
  const shown = useFading(current);
  const pointerIn = useRef(false);
  const focusIn = useRef(false);
  const updateHold = () => center.hold(pointerIn.current || focusIn.current);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'Escape') return;
    const item = (e.target as Element).closest?.('[data-notice-id]');
    const id = item ? Number(item.getAttribute('data-notice-id')) : NaN;
    if (Number.isFinite(id)) center.dismiss(id);
    else center.dismissNewest();
    e.preventDefault();
    e.stopPropagation();
  };

  // Focus that was inside a notice which went away is not kept: the hold ends with it.
  useEffect(() => {
    if (current.length === 0 && focusIn.current) {
      focusIn.current = false;
      updateHold();
    }
  });

  return (
    <div
      className="notices no-print"
      role="status"
      aria-live="polite"
      onKeyDown={onKeyDown}
      onPointerEnter={() => ((pointerIn.current = true), updateHold())}
      onPointerLeave={() => ((pointerIn.current = false), updateHold())}
      onFocus={() => ((focusIn.current = true), updateHold())}
      onBlur={(e) => {
        if (e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget)) return;
        focusIn.current = false;
        updateHold();
      }}
    >
      {shown.map(({ notice, leaving }) => (
        <div
          key={notice.id}
          className={`notice notice-${notice.kind}${leaving ? ' is-leaving' : ''}`}
          data-notice-id={notice.id}
          aria-hidden={leaving || undefined}
        >
          <span className="notice-text">{notice.text}</span>
          {notice.action && !leaving && (
            <button
              type="button"
              className="notice-action"
              onClick={() => {
                center.dismiss(notice.id);
                notice.action!.run();
              }}
            >
              {notice.action.label}
            </button>
          )}
          {!leaving && (
            <button type="button" className="notice-close" aria-label="Dismiss" title="Dismiss (Esc)" onClick={() => center.dismiss(notice.id)}>
              ×
            </button>
          )}
        </div>
      ))}
    </div>
  );
}

/** The current notices plus those just removed, kept for the length of their fade. */
function useFading(current: readonly Notice[]): Shown[] {
  const [leaving, setLeaving] = useState<Notice[]>([]);
  const previous = useRef<readonly Notice[]>(current);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const ids = new Set(current.map((n) => n.id));
    const gone = previous.current.filter((n) => !ids.has(n.id));
    previous.current = current;
    if (gone.length === 0) return;
    setLeaving((l) => [...l, ...gone]);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setLeaving((l) => l.filter((n) => !gone.includes(n)));
    }, NOTICE_FADE_MS);
    timers.current.add(timer);
  }, [current]);
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);
  // A leaving notice keeps its place among the others (by id, which grows with time).
  const all: Shown[] = [
    ...current.map((notice) => ({ notice, leaving: false })),
    ...leaving.filter((n) => !current.some((c) => c.id === n.id)).map((notice) => ({ notice, leaving: true })),
  ];
  return all.sort((a, b) => a.notice.id - b.notice.id);
}
