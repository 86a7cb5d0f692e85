// A toolbar button with its tip. The tip appears once the pointer has rested on the button
// for TIP_DELAY_MS and goes as soon as the pointer leaves; its text is also the button's
// accessible name, so a screen reader says what the tip shows.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';

export const TIP_DELAY_MS = 500;

export interface ToolbarButtonProps {
  tip: string;
  on?: boolean;
  className?: string;
  /** Set on the button for tests and styles. */
  name: string;
  onClick: () => void;
  children: ReactNode;
}

export function ToolbarButton({ tip, on, className = 'toolbar-button', name, onClick, children }: ToolbarButtonProps) {
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);
  const tipRef = useRef<HTMLSpanElement>(null);
  // Centred under the button, unless that would push it past the window's edge.
  useLayoutEffect(() => {
    const el = tipRef.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    const margin = 6;
    const shift = Math.min(0, window.innerWidth - margin - box.right) || Math.max(0, margin - box.left);
    if (shift !== 0) el.style.transform = `translateX(calc(-50% + ${shift}px))`;
  }, [shown]);
  return (
    <span className="tip-anchor">
      <button
        type="button"
        className={`${className}${on ? ' is-on' : ''}`}
        data-button={name}
        aria-label={tip}
        aria-pressed={on === undefined ? undefined : on}
        onClick={onClick}
        onPointerEnter={() => {
          cancel();
          timer.current = setTimeout(() => setShown(true), TIP_DELAY_MS);
        }}
        onPointerLeave={() => {
          cancel();
          setShown(false);
        }}
      >
        {children}
      </button>
      {shown && (
        <span ref={tipRef} className="toolbar-tip" role="tooltip">
          {tip}
        </span>
      )}
    </span>
  );
}
