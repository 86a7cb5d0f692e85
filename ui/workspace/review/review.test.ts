import { describe, expect, it } from 'vitest';
import { baselineRequests } from '../../render/review';
import { makeTab } from '../documents/documents';
import { startReview } from './review';
import { WorkspaceStore, type WorkspaceState } from '../state/store';
import { initialState } from '../state/persistence';

function initial(over: Partial<WorkspaceState>): WorkspaceState {
  return { ...initialState().state, ...over };
}

/** A git stand-in whose answers the test releases one by one, in any order. */
function fakeGit() {
  const calls: { path: string; answer: (text: string | null) => void }[] = [];
  const fetch = (path: string) => new Promise<string | null>((resolve) => calls.push({ path, answer: resolve }));
  return { calls, fetch };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('review mode baseline', () => {
  const a = makeTab('/home/u/a.md', '# A');
  const b = makeTab('/home/u/b.md', '# B');
  const docx = { ...makeTab('/home/u/c.docx', '# C'), converted: true };

  function setup(over: Partial<WorkspaceState> = {}) {
    const store = new WorkspaceStore(initial({ tabs: [a, b, docx], activeTab: a.path, ...over }));
    const git = fakeGit();
    const stop = startReview(store, baselineRequests((answer) => store.dispatch({ type: 'baseline/set', baseline: answer }), git.fetch));
    return { store, git, stop };
  }

  it('asks only while review is on for a Markdown tab, and clears when it goes off', async () => {
    const { store, git } = setup();
    expect(git.calls).toHaveLength(0);
    store.dispatch({ type: 'mode/toggle', mode: 'reviewMode' });
    expect(git.calls.map((c) => c.path)).toEqual([a.path]);
    git.calls[0].answer('# A old');
    await flush();
    expect(store.getState().baseline).toEqual({ path: a.path, text: '# A old' });

    store.dispatch({ type: 'tab/activate', path: docx.path });
    expect(store.getState().baseline).toBeNull();
    expect(git.calls).toHaveLength(1); // a converted document is never reviewed

    store.dispatch({ type: 'tab/activate', path: a.path });
    store.dispatch({ type: 'mode/toggle', mode: 'reviewMode' });
    expect(store.getState().baseline).toBeNull();
  });

  it('drops an answer that arrives after the active tab changed', async () => {
    const { store, git } = setup({ reviewMode: true });
    store.dispatch({ type: 'tab/activate', path: b.path });
    expect(git.calls.map((c) => c.path)).toEqual([a.path, b.path]);
    git.calls[1].answer('# B old');
    git.calls[0].answer('# A old'); // late
    await flush();
    expect(store.getState().baseline).toEqual({ path: b.path, text: '# B old' });
  });

  it('stores null text when the file has no baseline', async () => {
    const { store, git } = setup({ reviewMode: true });
    git.calls[0].answer(null);
    await flush();
    expect(store.getState().baseline).toEqual({ path: a.path, text: null });
  });
});
