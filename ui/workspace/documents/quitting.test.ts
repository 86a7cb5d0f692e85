// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeFs } from '../testing/fakeFs';

const bridge = vi.hoisted(() => ({
  readTextFile: vi.fn(),
  readFile: vi.fn(),
  writeTextFile: vi.fn(),
  saveDialog: vi.fn(),
  askQuestion: vi.fn(),
  finishQuit: vi.fn(),
  removeDraft: vi.fn(),
  invoke: vi.fn(),
}));
vi.mock('../../bridge/services', async (original) => ({ ...(await original<object>()), ...bridge }));
vi.mock('../../bridge/ipc', () => ({ invoke: bridge.invoke }));

import { makeTab } from './documents';
import { notices } from '../notices/notices';
import { initialState } from '../state/persistence';
import { answerQuit, unsavedQuestion } from './quitting';
import { WorkspaceStore } from '../state/store';

let fs: FakeFs;
let store: WorkspaceStore;

function open(path: string, text: string, edit?: string) {
  store.dispatch({ type: 'tab/open', tab: makeTab(path, text) });
  if (edit !== undefined) store.dispatch({ type: 'tab/edit', path, content: edit });
}

beforeEach(() => {
  vi.resetAllMocks();
  fs = new FakeFs({ '/h/a.md': 'a', '/h/b.md': 'b' });
  bridge.writeTextFile.mockImplementation(fs.writeTextFile);
  store = new WorkspaceStore({ ...initialState().state, restored: true });
});
afterEach(() => notices.clear());

describe('the question', () => {
  it('names one document in the heading, several by count, and offers Save as Markdown for converted ones', () => {
    const one = unsavedQuestion([makeTab('/h/a.md', 'a')]);
    expect(one.heading).toBe('Save changes to “a.md” before closing?');
    expect(one.buttons.map((b) => [b.id, b.label, b.style])).toEqual([
      ['cancel', '_Cancel', undefined],
      ['discard', '_Discard', 'destructive'],
      ['save', '_Save', 'suggested'],
    ]);
    expect(one).toMatchObject({ cancel: 'cancel', default: 'save' });

    const two = unsavedQuestion([makeTab('/h/a.md', 'a'), makeTab('/h/Sheet.xlsx', 's')]);
    expect(two.heading).toBe('Save changes to 2 documents before closing?');
    expect(two.body).toBe("a.md\nSheet.xlsx — Save as Markdown…\n\nIf you don't save, your changes will be lost.");
    expect(two.buttons.at(-1)!.label).toBe('_Save All…');
  });
});

describe('answering a quit request', () => {
  it('quits without asking when nothing is unsaved', async () => {
    open('/h/a.md', 'a');
    expect(await answerQuit(store)).toBe(true);
    expect(bridge.askQuestion).not.toHaveBeenCalled();
  });

  it('Cancel writes nothing and keeps the drafts', async () => {
    open('/h/a.md', 'a', 'a draft');
    bridge.askQuestion.mockResolvedValue('cancel');
    expect(await answerQuit(store)).toBe(false);
    expect(bridge.writeTextFile).not.toHaveBeenCalled();
    expect(bridge.removeDraft).not.toHaveBeenCalled();
    expect(store.tab('/h/a.md')).toMatchObject({ content: 'a draft', dirty: true });
  });

  it('Discard writes nothing and removes the journaled drafts before answering', async () => {
    open('/h/a.md', 'a', 'a draft');
    open('/h/clean.md', 'clean');
    bridge.askQuestion.mockResolvedValue('discard');
    let removed = false;
    bridge.removeDraft.mockImplementation(async () => {
      await Promise.resolve();
      removed = true;
      return null;
    });
    expect(await answerQuit(store)).toBe(true);
    expect(removed).toBe(true);
    expect(bridge.removeDraft.mock.calls).toEqual([['/h/a.md']]);
    expect(bridge.writeTextFile).not.toHaveBeenCalled();
  });

  it('Save All saves every unsaved document, conflicts included, and the converted one as new Markdown', async () => {
    open('/h/a.md', 'a', 'a draft');
    open('/h/clean.md', 'clean');
    open('/h/b.md', 'b');
    store.dispatch({ type: 'tab/update', path: '/h/b.md', patch: { conflict: true } });
    open('/h/Sheet.xlsx', '| x |', '| x | y |');
    bridge.askQuestion.mockResolvedValue('save');
    bridge.saveDialog.mockResolvedValue('/h/Sheet.md');
    expect(await answerQuit(store)).toBe(true);
    expect(bridge.askQuestion.mock.calls[0]![0].heading).toBe('Save changes to 3 documents before closing?');
    expect(Object.fromEntries(fs.files)).toEqual({ '/h/a.md': 'a draft', '/h/b.md': 'b', '/h/Sheet.md': '| x | y |' });
    expect(bridge.writeTextFile).toHaveBeenCalledTimes(3);
  });

  it('stays when a save fails, and says why', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    open('/h/a.md', 'a', 'a draft');
    bridge.askQuestion.mockResolvedValue('save');
    bridge.writeTextFile.mockRejectedValueOnce(new Error('Read-only file system'));
    expect(await answerQuit(store)).toBe(false);
    expect(notices.list().map((n) => n.text)).toEqual(['Quillora did not quit: a.md could not be saved (Read-only file system)']);
    expect(store.tab('/h/a.md')).toMatchObject({ content: 'a draft', dirty: true });
  });

  it('stays when the Save As dialog of a converted document is cancelled, and saves nothing after it', async () => {
    open('/h/Sheet.xlsx', '| x |', '| x | y |');
    open('/h/a.md', 'a', 'a draft');
    bridge.askQuestion.mockResolvedValue('save');
    bridge.saveDialog.mockResolvedValue(null);
    expect(await answerQuit(store)).toBe(false);
    expect(notices.list()).toEqual([]);
    expect(bridge.writeTextFile).not.toHaveBeenCalled();
  });
});
