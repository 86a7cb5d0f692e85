// Keys in the real window, pressed as a quick typist presses them: a save or Save As right
// after typing writes every typed key, undo and redo work by keyboard in text fields, and
// the scrolling keys move a document as soon as it is shown.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { EDITOR_TEXT, launchApp, quitAll, type App } from './harness';

const LONG = (title: string) =>
  `# ${title}\n\n` + Array.from({ length: 150 }, (_, i) => `Paragraph ${i + 1} of ${title}, long enough to fill a line or so.`).join('\n\n') + '\n';

const FILES = {
  'Documents/draft.md': '# Draft\n',
  'Documents/long/a-first.md': LONG('First'),
  'Documents/long/b-second.md': LONG('Second'),
};

describe('keys right after typing', () => {
  let app: App;
  const doc = (rel: string) => join(app.home, 'Documents', rel);
  const field = () => app.exec<string>(`return (${EDITOR_TEXT})`);

  beforeAll(async () => {
    app = await launchApp({ files: FILES });
    app.setDialogAnswers([doc('draft.md'), doc('renamed'), doc('long')]);
    await app.waitFor(`return !!document.querySelector('.welcome')`, 'the welcome screen');
    await app.keys('ctrl+o');
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, 'the draft', 10000, doc('draft.md'));
    await app.keys('ctrl+e');
    await app.waitFor(`return !!document.activeElement?.closest('.editor-field')`, 'the editor to take the focus');
    await app.keys('ctrl+End');
  });
  afterAll(quitAll);

  it('Ctrl+S pressed at once after 30 typed keys saves all of them', async () => {
    const typed = 'Thirty keys typed, then saved.';
    expect(typed).toHaveLength(30);
    await app.typeThenPress(typed, 'ctrl+s');
    await app.waitFor(`return !document.querySelector('.toolbar .state-dot')`, 'the save');
    expect(readFileSync(doc('draft.md'), 'utf8')).toBe(`# Draft\n${typed}`);
  });

  it('Save As (the menu shortcut) pressed at once after typing writes all of it; the tab moves', async () => {
    const typed = ' Then saved as another name!';
    await app.typeThenPress(typed, 'ctrl+shift+s');
    await app.waitFor(`return window.__quilloraWorkspace.state().activeTab === arguments[0]`, 'the tab to move', 10000, doc('renamed.md'));
    const text = `# Draft\nThirty keys typed, then saved.${typed}`;
    expect(readFileSync(doc('renamed.md'), 'utf8')).toBe(text);
    // The old file keeps what was saved to it; the tab is the new document, clean.
    expect(readFileSync(doc('draft.md'), 'utf8')).toBe('# Draft\nThirty keys typed, then saved.');
    expect(await app.exec(`return window.__quilloraWorkspace.state().tabs.map((t) => [t.path, t.dirty])`)).toEqual([[doc('renamed.md'), false]]);
    expect(await app.exec(`return document.title`)).toBe('renamed');
  });

  it('Ctrl+Z undoes typing in the editor, Ctrl+Shift+Z and Ctrl+Y redo it', async () => {
    const saved = await field();
    // The moved tab shows from its top: the caret goes back to the end.
    await app.exec(`document.querySelector('.editor-field .cm-content').focus()`);
    await app.keys('ctrl+End');
    await app.type(' undo me');
    await app.waitFor(`return (${EDITOR_TEXT}).endsWith('undo me')`, 'the typed text');
    await app.keys('ctrl+z');
    await app.waitFor(`return (${EDITOR_TEXT}) === arguments[0]`, 'the undo', 5000, saved);
    // Back at the saved text: the tab is clean again.
    await app.waitFor(`return !document.querySelector('.toolbar .state-dot')`, 'clean after undo');
    await app.keys('ctrl+shift+z');
    await app.waitFor(`return (${EDITOR_TEXT}) === arguments[0]`, 'the redo', 5000, `${saved} undo me`);
    await app.keys('ctrl+z');
    await app.waitFor(`return (${EDITOR_TEXT}) === arguments[0]`, 'the second undo', 5000, saved);
    await app.keys('ctrl+y');
    await app.waitFor(`return (${EDITOR_TEXT}) === arguments[0]`, 'Ctrl+Y', 5000, `${saved} undo me`);
    expect(await app.exec(`return window.__quilloraWorkspace.state().tabs[0].content`)).toBe(`${saved} undo me`);
  });

  it('undo works in any other text field too', async () => {
    await app.exec(`const input = document.createElement('input');
      input.id = 'probe-input';
      document.body.appendChild(input);
      input.focus();`);
    await app.type('field text');
    await app.waitFor(`return document.getElementById('probe-input').value === 'field text'`, 'the typed text');
    await app.keys('ctrl+z');
    await app.waitFor(`return document.getElementById('probe-input').value === ''`, 'the undo in the field');
    await app.exec(`document.getElementById('probe-input').remove()`);
  });

  it('scrolling keys move a document as soon as it is shown: opened, chosen in the tree, or its tab chosen', async () => {
    const top = () => app.exec<number>(`return document.querySelector('.preview-pane .rendered-scroll').scrollTop`);
    const atBottom = `const s = document.querySelector('.preview-pane .rendered-scroll');
      return s.scrollTop > 0 && s.scrollTop + s.clientHeight >= s.scrollHeight - 2;`;
    await app.keys('ctrl+e');
    await app.keys('ctrl+shift+o'); // the folder opens with its first document
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, 'the first document', 10000, doc('long/a-first.md'));
    await app.keys('Next');
    await app.waitFor(`return document.querySelector('.preview-pane .rendered-scroll').scrollTop > 100`, 'PageDown to scroll');

    await app.click(`.tree-file[data-path$="/b-second.md"]`);
    await app.waitFor(`return document.querySelector('.preview-pane')?.getAttribute('data-path') === arguments[0]`, 'the second document', 10000, doc('long/b-second.md'));
    await app.waitFor(`return document.querySelector('.preview-pane .markdown-body h1')?.textContent === 'Second'`, 'its text');
    await app.keys('End');
    await app.waitFor(atBottom, 'End to reach the bottom');

    await app.click(`.tab[data-path$="/a-first.md"]`);
    await app.waitFor(`return document.querySelector('.preview-pane .markdown-body h1')?.textContent === 'First'`, 'the first document again');
    expect(await top()).toBe(0);
    await app.keys('space');
    await app.waitFor(`return document.querySelector('.preview-pane .rendered-scroll').scrollTop > 100`, 'Space to scroll');
    const afterSpace = await top();
    await app.keys('Down');
    await app.waitFor(`return document.querySelector('.preview-pane .rendered-scroll').scrollTop > arguments[0]`, 'Down to scroll', 5000, afterSpace);
  });
});
