// @vitest-environment jsdom
// What a page hands over to the fresh page that replaces it, when it may be replaced at all,
// and what the new page takes from a hand-over it cannot fully trust.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeTab } from './documents';
import { initialState } from '../state/persistence';
import { WorkspaceStore } from '../state/store';
import { handOverOf, HAND_OVER_LIMIT, parseHandOver, startRenewal, takeRenewal } from './renewal';
import { renewal, renewedInstead } from '../../render/release';

function workspace(): WorkspaceStore {
  const store = new WorkspaceStore(initialState().state);
  store.dispatch({ type: 'restore/done', tabs: [], activePath: null });
  store.dispatch({ type: 'tab/open', tab: makeTab('/d/a.md', '# A') });
  store.dispatch({ type: 'tab/open', tab: makeTab('/d/b.md', '# B') });
  store.dispatch({ type: 'mode/set', mode: 'focusMode', on: true });
  store.dispatch({ type: 'folder/toggleCollapsed', path: '/d/sub' });
  return store;
}

/** A content element with `n` elements. */
function contentOf(n: number): HTMLElement {
  const content = document.createElement('div');
  content.innerHTML = '<p></p>'.repeat(n);
  return content;
}

afterEach(() => {
  renewal.instead = null;
});

describe('the hand-over', () => {
  it('carries the tabs, the active one, the modes and the collapsed folders to the new page', async () => {
    const handOver = handOverOf(workspace().getState());
    expect(parseHandOver(handOver)).toEqual({ tabPaths: ['/d/a.md', '/d/b.md'], activePath: '/d/b.md', modes: ['focusMode'], collapsedDirs: ['/d/sub'] });

    const next = new WorkspaceStore(initialState().state);
    const session = await takeRenewal(next, async () => handOver);
    expect(session).toEqual({ tabPaths: ['/d/a.md', '/d/b.md'], activePath: '/d/b.md' });
    // Modes apply before any tab is back, so a document is never first shown in the wrong one.
    expect(next.getState()).toMatchObject({ focusMode: true, editing: false, tabs: [] });
    expect([...next.getState().collapsedDirs]).toEqual(['/d/sub']);
  });

  it.each([
    ['the editor comes next', (s: WorkspaceStore) => s.dispatch({ type: 'mode/set', mode: 'editing', on: true })],
    ['an export is under way', (s: WorkspaceStore) => s.dispatch({ type: 'pendingExport/set', path: '/d/a.pdf' })],
    ['the tabs would not fit', (s: WorkspaceStore) => s.dispatch({ type: 'tab/open', tab: makeTab(`/d/${'x'.repeat(HAND_OVER_LIMIT)}.md`, '') })],
  ])('is not made while %s', (_, change) => {
    const store = workspace();
    change(store);
    expect(handOverOf(store.getState())).toBeNull();
  });

  it.each([
    ['not a string', 42],
    ['not JSON', '{tabs'],
    ['paths that are not strings', JSON.stringify({ tabPaths: [1], activePath: null, modes: [], collapsedDirs: [] })],
    ['no collapsed folders', JSON.stringify({ tabPaths: [], activePath: null, modes: [] })],
    ['an active path that is not a string', JSON.stringify({ tabPaths: [], activePath: 3, modes: [], collapsedDirs: [] })],
  ])('is refused when it holds %s, and the stored session is restored instead', async (_, text) => {
    const store = new WorkspaceStore(initialState().state);
    expect(await takeRenewal(store, async () => text)).toBeNull();
    expect(await takeRenewal(store, () => Promise.reject(new Error('bridge gone')))).toBeNull();
  });

  it('keeps only the reading modes it knows, never the editor', () => {
    const text = JSON.stringify({ tabPaths: [], activePath: null, modes: ['editing', 'reviewMode', 'settingsOpen', 'restored'], collapsedDirs: [] });
    expect(parseHandOver(text)?.modes).toEqual(['reviewMode']);
  });
});

describe('replacing the page instead of letting a document go', () => {
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it('happens only for a document at least as large as the limit, once, with the state after the change', async () => {
    const store = workspace();
    const renew = vi.fn((_handOver: string) => Promise.resolve(null));
    const journal = vi.fn(() => Promise.resolve());
    const stop = startRenewal(store, renew, journal);
    renewal.elements = 50;
    try {
      const resume = vi.fn();
      expect(renewedInstead(contentOf(49), resume)).toBe(false);
      store.dispatch({ type: 'tab/close', path: '/d/b.md' });
      expect(renewedInstead(contentOf(50), resume)).toBe(true);
      // A second view letting go meanwhile joins the replacement under way.
      expect(renewedInstead(contentOf(60), resume)).toBe(true);
      await settle();
      expect(renew).toHaveBeenCalledTimes(1);
      expect(parseHandOver(renew.mock.calls[0]![0])).toMatchObject({ tabPaths: ['/d/a.md'], activePath: '/d/a.md' });
      // Nothing unsaved: nothing to journal first.
      expect(journal).not.toHaveBeenCalled();
      expect(resume).not.toHaveBeenCalled();
    } finally {
      stop();
      renewal.elements = 600_000;
    }
    expect(renewal.instead).toBeNull();
  });

  it('journals unsaved text before the page is replaced', async () => {
    const store = workspace();
    const order: string[] = [];
    let written!: () => void;
    const journal = vi.fn(() => new Promise<void>((done) => (written = () => (order.push('journal'), done()))));
    const renew = vi.fn((_handOver: string) => (order.push('renew'), Promise.resolve(null)));
    const stop = startRenewal(store, renew, journal);
    renewal.elements = 10;
    try {
      store.dispatch({ type: 'tab/edit', path: '/d/a.md', content: 'changed' });
      expect(renewedInstead(contentOf(20), () => undefined)).toBe(true);
      await settle();
      expect(renew).not.toHaveBeenCalled();
      written();
      await settle();
      expect(order).toEqual(['journal', 'renew']);
    } finally {
      stop();
      renewal.elements = 600_000;
    }
  });

  it.each([
    ['the drafts cannot be written', () => Promise.reject(new Error('disk full')), () => Promise.resolve(null)],
    ['the shell does not replace the page', () => Promise.resolve(), () => Promise.reject(new Error('closing'))],
  ])('when %s, the views that stopped go on and the page is not asked again', async (_, journal, renew) => {
    const store = workspace();
    store.dispatch({ type: 'tab/edit', path: '/d/a.md', content: 'changed' });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const stop = startRenewal(store, renew, journal);
    renewal.elements = 10;
    try {
      const first = vi.fn();
      const second = vi.fn();
      expect(renewedInstead(contentOf(20), first)).toBe(true);
      expect(renewedInstead(contentOf(20), second)).toBe(true);
      await settle();
      expect([first.mock.calls.length, second.mock.calls.length]).toEqual([1, 1]);
      expect(renewedInstead(contentOf(20), () => undefined)).toBe(false);
    } finally {
      stop();
      errors.mockRestore();
      renewal.elements = 600_000;
    }
  });
});
