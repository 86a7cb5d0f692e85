// Edit mode: the status banner and a plain-looking text field holding the active tab's Markdown.
// The field is a CodeMirror view, which draws only the lines in sight, so a keystroke costs
// the same in a 1 MB document as in a short one. It looks and behaves like a plain text field:
// no gutter, no line numbers, no spell check, no auto-indent; its undo history is its own.
// Switching tabs keeps the same field and shows the newly active tab's text in it.
import { useEffect, useRef } from 'react';
import { Compartment, EditorState, Transaction, type Extension } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { history, historyKeymap, insertNewline, standardKeymap } from '@codemirror/commands';
import { useStore } from '../state/context';
import type { WorkspaceStore } from '../state/store';
import type { Tab } from '../state/types';
import { save } from './saving';
import { StatusBanner } from './StatusBanner';

/** The change that turns `from` into `to`, trimmed to the part between their common ends. */
export function textChange(from: string, to: string): { from: number; to: number; insert: string } | null {
  if (from === to) return null;
  const max = Math.min(from.length, to.length);
  let start = 0;
  while (start < max && from.charCodeAt(start) === to.charCodeAt(start)) start++;
  let end = 0;
  while (end < max - start && from.charCodeAt(from.length - 1 - end) === to.charCodeAt(to.length - 1 - end)) end++;
  // Never split a surrogate pair: widen the change over a half character at either end.
  if (start > 0 && isHighSurrogate(from.charCodeAt(start - 1))) start--;
  if (end > 0 && isLowSurrogate(from.charCodeAt(from.length - end))) end--;
  return { from: start, to: from.length - end, insert: to.slice(start, to.length - end) };
}
const isHighSurrogate = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLowSurrogate = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The field's look: the rendered column's paper, a monospace text, colours from the theme. */
const look = EditorView.theme({
  '&': { color: 'var(--text-primary)', backgroundColor: 'var(--paper)' },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': {
    fontFamily: '"SF Mono", "Fira Code", monospace',
    fontSize: '14px',
    lineHeight: '1.8',
    overflow: 'visible',
  },
  '.cm-content': { padding: '3rem 2.4rem', caretColor: 'var(--accent)', tabSize: '4' },
  '.cm-line': { padding: '0' },
  '.cm-content ::selection': { backgroundColor: 'var(--accent-soft)' },
});

/** Keys of a plain text field, plus its history; everything else is left to the window. */
function fieldKeys(store: WorkspaceStore): Extension {
  return keymap.of([
    {
      key: 'Mod-s',
      run: () => {
        void save(store);
        return true;
      },
    },
    // A new line is just a new line, as in a plain field: no indentation is carried over.
    { key: 'Enter', run: insertNewline },
    ...historyKeymap,
    ...standardKeymap,
  ]);
}

export function Editor({ tab }: { tab: Tab }) {
  const store = useStore();
  const host = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const label = useRef(new Compartment());
  // The tab the field shows and the text it last handed to (or took from) the store: a store
  // text that is the very same string needs no comparison with the field's.
  const shown = useRef<{ path: string; content: string }>({ path: tab.path, content: tab.content });

  const stateFor = (t: Tab) =>
    EditorState.create({
      doc: t.content,
      extensions: [
        history(),
        fieldKeys(store),
        EditorView.lineWrapping,
        look,
        EditorView.editorAttributes.of({ class: 'editor-field' }),
        label.current.of(EditorView.contentAttributes.of({ 'aria-label': t.name })),
        EditorView.updateListener.of((u) => {
          if (!u.docChanged || u.transactions.every((tr) => tr.annotation(Transaction.remote))) return;
          const content = u.state.doc.toString();
          shown.current = { path: shown.current.path, content };
          store.dispatch({ type: 'tab/edit', path: shown.current.path, content });
        }),
      ],
    });

  // Mounted each time edit mode is switched on: the field takes the keyboard focus.
  useEffect(() => {
    const v = new EditorView({ state: stateFor(tab), parent: host.current! });
    view.current = v;
    v.focus();
    return () => {
      v.destroy();
      view.current = null;
    };
    // The view lives as long as edit mode; later tabs and texts reach it below.
  }, []);

  useEffect(() => {
    const v = view.current;
    if (!v) return;
    if (shown.current.path !== tab.path) {
      // Another document in the same field starts at its top, with a history of its own.
      shown.current = { path: tab.path, content: tab.content };
      v.setState(stateFor(tab));
      if (scroller.current) scroller.current.scrollTop = 0;
      return;
    }
    if (shown.current.content === tab.content) return;
    // Changed from outside (reloaded from disk, a draft taken back): only the differing part
    // is replaced, so the caret stays where it was; it is not an edit to undo.
    const change = textChange(v.state.doc.toString(), tab.content);
    shown.current = { path: tab.path, content: tab.content };
    if (change) {
      v.dispatch({ changes: change, annotations: [Transaction.remote.of(true), Transaction.addToHistory.of(false)] });
    }
  }, [tab.path, tab.content]);

  useEffect(() => {
    view.current?.dispatch({ effects: label.current.reconfigure(EditorView.contentAttributes.of({ 'aria-label': tab.name })) });
  }, [tab.name]);

  return (
    <div className="editor-scroll" ref={scroller}>
      <div className="editor-column">
        <StatusBanner tab={tab} />
        <div className="editor-host" ref={host} />
      </div>
    </div>
  );
}
