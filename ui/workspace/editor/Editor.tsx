// Edit mode: the status banner and a plain text field holding the active tab's Markdown.
// Switching tabs keeps the same field and shows the newly active tab's text in it.
import { useEffect, useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import { useStore } from '../state/context';
import type { Tab } from '../state/types';
import { save } from './saving';
import { StatusBanner } from './StatusBanner';

export function Editor({ tab }: { tab: Tab }) {
  const store = useStore();
  const field = useRef<HTMLTextAreaElement>(null);
  const scroller = useRef<HTMLDivElement>(null);

  // Mounted each time edit mode is switched on: the field takes the keyboard focus.
  useEffect(() => {
    field.current?.focus({ preventScroll: true });
  }, []);

  // Another document in the same field starts at its top.
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
    field.current?.setSelectionRange(0, 0);
  }, [tab.path]);

  // The field grows with its text, so the column (banner included) scrolls as one.
  useLayoutEffect(() => {
    const el = field.current;
    const outer = scroller.current;
    if (!el || !outer) return;
    const top = outer.scrollTop;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight}px`;
    outer.scrollTop = top;
  }, [tab.content]);

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 's') {
      e.preventDefault();
      void save(store);
    }
  };

  return (
    <div className="editor-scroll" ref={scroller}>
      <div className="editor-column">
        <StatusBanner tab={tab} />
        <textarea
          ref={field}
          className="editor-field"
          value={tab.content}
          spellCheck={false}
          autoCapitalize="off"
          autoCorrect="off"
          aria-label={tab.name}
          onChange={(e) => store.dispatch({ type: 'tab/edit', path: tab.path, content: e.target.value })}
          onKeyDown={onKeyDown}
        />
      </div>
    </div>
  );
}
