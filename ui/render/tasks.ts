// Task items: a list item whose text starts with "[ ] " (open) or "[x] " / "[X] " (done) shows a
// read-only check box instead of its bullet. The box only displays the state; nothing can toggle
// it and nothing is written back to the text.
import type { MarkdownIt } from 'markdown-it';
import type { StateCore, RendererRule } from 'markdown-it';

const TASK_STYLE = 'list-style:none;margin-left:-1.4em';

/** Before inline parsing: recognise the marker in the item's first text and remove it. */
function taskRule(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = 0; i + 2 < tokens.length; i++) {
    if (tokens[i].type !== 'list_item_open') continue;
    const block = tokens[i + 1];
    const inline = tokens[i + 2];
    if ((block.type !== 'paragraph_open' && block.type !== 'heading_open') || inline.type !== 'inline') continue;
    const src = inline.content;
    if (src.length < 4 || src.charCodeAt(0) !== 0x5b /* [ */ || src.charCodeAt(2) !== 0x5d /* ] */) continue;
    if (src.charCodeAt(3) !== 0x20 /* space */) continue;
    const state3 = src[1];
    if (state3 !== ' ' && state3 !== 'x' && state3 !== 'X') continue;

    tokens[i].attrSet('style', TASK_STYLE);
    inline.content = src.slice(4);
    inline.meta = { ...(inline.meta ?? {}), task: state3 === ' ' ? 'open' : 'done' };
  }
}

/** After inline parsing: put the check box at the start of the item's text. */
function taskCheckboxRule(state: StateCore): void {
  for (const tok of state.tokens) {
    const task = tok.type === 'inline' ? (tok.meta?.task as string | undefined) : undefined;
    if (!task || !tok.children) continue;
    const box = new state.Token('task_checkbox', 'input', 0);
    box.meta = { checked: task === 'done' };
    tok.children.unshift(box);
  }
}

const renderCheckbox: RendererRule = (tokens, idx) =>
  (tokens[idx].meta as { checked: boolean }).checked
    ? '<input type="checkbox" disabled checked> '
    : '<input type="checkbox" disabled> ';

export function taskItems(md: MarkdownIt): void {
  md.core.ruler.before('inline', 'task_item', taskRule);
  md.core.ruler.after('inline', 'task_checkbox', taskCheckboxRule);
  md.renderer.rules.task_checkbox = renderCheckbox;
}
