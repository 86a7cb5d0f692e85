// The menu of a file row, at the pointer, above a transparent layer over the whole window:
// a click or right-click on the layer closes it without action.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useStore, useStrings } from '../state/context';
import { exportFromTree } from '../export/exporting';
import { copyPath, reveal } from './fileActions';

export interface MenuAt {
  x: number;
  y: number;
  path: string;
}

const MARGIN = 8;

export function ContextMenu({ at, onClose }: { at: MenuAt; onClose: () => void }) {
  const { t } = useStrings();
  const store = useStore();
  const box = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: at.x, top: at.y });

  // Keep the whole menu inside the window near the window's right and bottom edges.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const { width, height } = el.getBoundingClientRect();
    setPos({
      left: Math.max(MARGIN, Math.min(at.x, window.innerWidth - width - MARGIN)),
      top: Math.max(MARGIN, Math.min(at.y, window.innerHeight - height - MARGIN)),
    });
  }, [at.x, at.y]);

  // Escape closes the menu too, as menus of the desktop do.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose]);

  const items = [
    { key: 'copy.path', run: () => void copyPath(at.path) },
    { key: 'reveal.finder', run: () => void reveal(at.path) },
    { key: 'export.pdf', run: () => void exportFromTree(store, at.path) },
  ];

  return createPortal(
    <div
      className="context-layer no-print"
      onClick={onClose}
      onContextMenu={(e) => {
        e.preventDefault();
        onClose();
      }}
    >
      <div
        ref={box}
        className="context-menu"
        role="menu"
        style={pos}
        onClick={(e) => e.stopPropagation()}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
        }}
      >
        {items.map((item) => (
          <button
            key={item.key}
            type="button"
            role="menuitem"
            className="context-item"
            data-action={item.key}
            onClick={() => {
              onClose();
              item.run();
            }}
          >
            {t(item.key)}
          </button>
        ))}
      </div>
    </div>,
    document.body,
  );
}
