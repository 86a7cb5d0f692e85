// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installWindowKeys } from '../commands/keys';
import { WorkspaceProvider } from '../state/context';
import { initialState } from '../state/persistence';
import { WorkspaceStore } from '../state/store';
import { ShortcutHelp } from './ShortcutHelp';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let container: HTMLDivElement;
let store: WorkspaceStore;
let stopKeys: () => void;
let opener: HTMLButtonElement;

beforeEach(async () => {
  localStorage.clear();
  store = new WorkspaceStore({ ...initialState().state, lang: 'en' });
  stopKeys = installWindowKeys(store);
  opener = document.createElement('button');
  document.body.append(opener);
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  await act(async () =>
    root.render(
      <WorkspaceProvider store={store}>
        <ShortcutHelp />
      </WorkspaceProvider>,
    ),
  );
});

afterEach(async () => {
  await act(async () => root.unmount());
  stopKeys();
  container.remove();
  opener.remove();
});

const isOpen = () => store.getState().shortcutHelpOpen;
const dialog = () => container.querySelector<HTMLElement>('[role=dialog]');
const key = (init: KeyboardEventInit, target: EventTarget = document.activeElement ?? document.body) =>
  act(async () => void target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })));
const openWithKeys = async () => {
  opener.focus();
  await key({ key: '/', ctrlKey: true });
};

describe('shortcut help', () => {
  it('lists the rows in order with one key cap per key', async () => {
    await openWithKeys();
    const rows = [...container.querySelectorAll('.help-row')].map((r) => [
      r.querySelector('dt')!.textContent,
      [...r.querySelectorAll('kbd')].map((k) => k.textContent).join(' '),
    ]);
    expect(rows).toEqual([
      ['Open File', 'Ctrl O'],
      ['Open Folder', 'Ctrl Shift O'],
      ['New File', 'Ctrl N'],
      ['Export PDF', 'Ctrl P'],
      ['Copy Path', 'Ctrl Shift C'],
      ['Close Tab', 'Ctrl W'],
      ['Next Tab', 'Ctrl Page Down'],
      ['Previous Tab', 'Ctrl Page Up'],
      ['Edit Mode', 'Ctrl E'],
      ['Save', 'Ctrl S'],
      ['Search', 'Ctrl F'],
      ['Global Search', 'Ctrl Shift F'],
      ['Toggle Sidebar', 'Ctrl \\'],
      ['Toggle Theme', 'Ctrl Shift T'],
      ['Shortcut Help', 'Ctrl /'],
    ]);
    expect(dialog()!.getAttribute('aria-modal')).toBe('true');
  });

  it.each<[string, () => Promise<void>]>([
    ['Ctrl+/ again', () => key({ key: '/', ctrlKey: true })],
    ['the close button', () => act(async () => container.querySelector<HTMLButtonElement>('.help-close')!.click())],
    [
      'a press on the backdrop',
      () => act(async () => void container.querySelector('.help-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))),
    ],
  ])('closes on %s and gives the focus back', async (_, close) => {
    await openWithKeys();
    expect(dialog()!.contains(document.activeElement)).toBe(true);
    await close();
    expect([isOpen(), dialog(), document.activeElement]).toEqual([false, null, opener]);
  });

  it('consumes Escape: nothing below the dialog sees it', async () => {
    await openWithKeys();
    const below: string[] = [];
    const record = (e: KeyboardEvent) => below.push(e.key);
    window.addEventListener('keydown', record);
    try {
      const e = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
      await act(async () => void document.activeElement!.dispatchEvent(e));
      expect([isOpen(), e.defaultPrevented, below]).toEqual([false, true, []]);
    } finally {
      window.removeEventListener('keydown', record);
    }
  });

  it('stays open on a press inside the dialog, and keeps Tab inside', async () => {
    await openWithKeys();
    await act(async () => void dialog()!.querySelector('h2')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    await key({ key: 'Tab' });
    await key({ key: 'Tab', shiftKey: true });
    expect([isOpen(), dialog()!.contains(document.activeElement)]).toEqual([true, true]);
  });
});
