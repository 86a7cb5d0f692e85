// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { WorkspaceProvider } from '../state/context';
import { initialState, persistChanges } from '../state/persistence';
import { KEYS } from '../state/storage';
import { WorkspaceStore } from '../state/store';
import { SettingsPanel } from './SettingsPanel';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let store: WorkspaceStore;
let outside: HTMLButtonElement;

const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
const open = () => act(() => store.dispatch({ type: 'overlay/set', overlay: 'settingsOpen', open: true }));
const fire = (el: Element, type: string, init: MouseEventInit & { pointerId?: number } = {}) =>
  act(() => {
    const e = new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init });
    Object.defineProperty(e, 'pointerId', { value: init.pointerId ?? 1 });
    el.dispatchEvent(e);
  });
const key = (k: string, shiftKey = false) =>
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key: k, shiftKey, bubbles: true, cancelable: true }));
  });
const values = () => [...document.querySelectorAll('.settings-slider-value')].map((e) => e.textContent);
/** Moves a range input as the browser does: the value, then an input event React hears. */
function slide(field: string, value: number) {
  const input = $<HTMLInputElement>(`input[data-field="${field}"]`);
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    set.call(input, String(value));
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

beforeEach(async () => {
  localStorage.clear();
  localStorage.setItem(KEYS.lang, 'fr');
  store = new WorkspaceStore(initialState().state);
  store.subscribe(persistChanges);
  outside = document.createElement('button');
  document.body.append(outside);
  outside.focus();
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () =>
    root.render(
      <WorkspaceProvider store={store}>
        <SettingsPanel />
      </WorkspaceProvider>,
    ),
  );
});

afterEach(() => {
  act(() => root.unmount());
  document.body.innerHTML = '';
});

describe('settings panel', () => {
  it('is hidden until opened, takes the focus and gives it back on Escape', () => {
    expect(document.activeElement).toBe(outside);
    expect($('.settings-backdrop').hidden).toBe(true);
    open();
    expect($('.settings-backdrop').hidden).toBe(false);
    expect(document.activeElement).toBe($('.settings-theme.is-current'));
    expect(document.activeElement?.getAttribute('data-theme-id')).toBe('paper');
    key('Escape');
    expect(store.getState().settingsOpen).toBe(false);
    expect(document.activeElement).toBe(outside);
  });

  it('keeps Tab and Shift+Tab inside the panel', () => {
    open();
    const items = [...document.querySelectorAll<HTMLElement>('.settings-panel button, .settings-panel input')];
    items.at(-1)!.focus();
    key('Tab');
    expect(document.activeElement).toBe(items[0]);
    key('Tab', true);
    expect(document.activeElement).toBe(items.at(-1));
  });

  it('sets the theme chosen in the grid and marks it as current', () => {
    open();
    act(() => $('[data-theme-id="forest-night"]').click());
    expect([store.getState().theme, localStorage.getItem(KEYS.theme)]).toEqual(['forest-night', 'forest-night']);
    expect($('.settings-theme.is-current').getAttribute('data-theme-id')).toBe('forest-night');
    expect(document.querySelectorAll('.settings-theme').length).toBe(7);
  });

  it('changes one typography field per slider and resets all three', () => {
    open();
    expect(values()).toEqual(['16px', '1.9', '1.0em']);
    slide('fontSize', 22);
    slide('blockSpacing', 1.6);
    expect(store.getState().typo).toEqual({ fontSize: 22, lineHeight: 1.85, blockSpacing: 1.6 });
    expect(values()).toEqual(['22px', '1.9', '1.6em']);
    act(() => $('.settings-reset').click());
    expect(values()).toEqual(['16px', '1.9', '1.0em']);
    expect(JSON.parse(localStorage.getItem(KEYS.typo)!)).toEqual({ fontSize: 16, lineHeight: 1.85, blockSpacing: 1 });
  });

  it('switches to the language of the button pressed, whatever was stored', () => {
    open();
    const button = (name: string) => [...document.querySelectorAll<HTMLElement>('.settings-language')].find((b) => b.textContent === name)!;
    expect(document.querySelector('.settings-language.is-current')).toBeNull();
    act(() => button('English').click());
    expect(store.getState().lang).toBe('en');
    act(() => button('English').click());
    expect(store.getState().lang).toBe('en');
    act(() => button('中文').click());
    expect([store.getState().lang, localStorage.getItem(KEYS.lang)]).toEqual(['zh', 'zh']);
  });

  it('closes on a press outside, but not on one while its header is dragged', async () => {
    open();
    const header = $('.settings-header');
    const backdrop = $('.settings-backdrop');
    fire(header, 'pointerdown', { clientX: 300, clientY: 150 });
    fire(header, 'pointermove', { clientX: 5000, clientY: 5000 });
    fire(backdrop, 'mousedown');
    fire(header, 'pointerup', { clientX: 5000, clientY: 5000 });
    fire(backdrop, 'mousedown');
    expect(store.getState().settingsOpen).toBe(true);
    // Dragged past the bottom-right corner: it stops at the edge (no layout here: 560 × 540).
    expect([$('.settings-panel').style.left, $('.settings-panel').style.top]).toEqual([
      `${window.innerWidth - 560}px`,
      `${Math.max(0, window.innerHeight - 540)}px`,
    ]);
    await act(() => new Promise((r) => setTimeout(r, 0)));
    fire($('.settings-panel'), 'mousedown');
    expect(store.getState().settingsOpen).toBe(true);
    fire(backdrop, 'mousedown');
    expect(store.getState().settingsOpen).toBe(false);
  });
});
