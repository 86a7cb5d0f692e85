// @vitest-environment jsdom
// The outline of a long document: its entries go in a part per frame, all of them in the end,
// and a new document's outline starts over.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, test, vi } from 'vitest';
import { WorkspaceProvider } from '../state/context';
import { initialState } from '../state/persistence';
import { WorkspaceStore } from '../state/store';
import { Outline, OUTLINE_PART } from './Outline';
import { DocumentSurface } from './surface';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let frames: FrameRequestCallback[] = [];
afterEach(() => {
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

function scrollerWith(headings: number, name = 'Part'): HTMLElement {
  const scroller = document.createElement('div');
  const body = scroller.appendChild(document.createElement('article'));
  body.className = 'markdown-body';
  body.innerHTML = Array.from({ length: headings }, (_, i) => `<h2>${name} ${i}</h2><p>x</p>`).join('');
  document.body.append(scroller);
  return scroller;
}

async function nextFrame(): Promise<void> {
  const now = frames;
  frames = [];
  await act(async () => now.forEach((fn) => fn(0)));
}

test('a long outline goes in a part per frame until every entry is there; a new document starts over', async () => {
  vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => frames.push(fn));
  vi.stubGlobal('cancelAnimationFrame', () => undefined);
  const surface = new DocumentSurface();
  const store = new WorkspaceStore({ ...initialState().state, lang: 'en' });
  const container = document.body.appendChild(document.createElement('div'));
  const root = createRoot(container);
  const total = OUTLINE_PART * 2 + 50;
  surface.setScroller(scrollerWith(total));
  await act(async () =>
    root.render(
      <WorkspaceProvider store={store}>
        <Outline surface={surface} />
      </WorkspaceProvider>,
    ),
  );
  const count = () => container.querySelectorAll('.outline-entry').length;
  await nextFrame(); // the headings are read
  expect(count()).toBe(OUTLINE_PART);
  await nextFrame();
  expect(count()).toBe(OUTLINE_PART * 2);
  await nextFrame();
  expect(count()).toBe(total);
  expect(container.querySelectorAll('.outline-entry')[total - 1]!.textContent).toBe(`Part ${total - 1}`);
  expect(frames).toHaveLength(0);

  // The next document's entries: each one is written once, the first part in the first render
  // of them, not as many as the previous outline showed.
  const next = OUTLINE_PART * 2 + 20;
  const written = new Set<Element>();
  const note = (records: MutationRecord[]) => {
    for (const r of records) {
      const entry = (r.target instanceof Element ? r.target : r.target.parentElement)?.closest('.outline-entry');
      if (entry) written.add(entry);
      for (const n of r.addedNodes) if (n instanceof Element && n.matches('.outline-entry')) written.add(n);
    }
  };
  const observer = new MutationObserver(note);
  observer.observe(container, { subtree: true, childList: true, characterData: true });
  await act(async () => surface.setScroller(scrollerWith(next, 'Chapter')));
  await nextFrame();
  expect(count()).toBe(OUTLINE_PART);
  await nextFrame();
  await nextFrame();
  expect(count()).toBe(next);
  note(observer.takeRecords());
  observer.disconnect();
  expect(written.size).toBe(next);
  await act(async () => root.unmount());
});
