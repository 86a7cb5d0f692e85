// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({
  revealItemInDir: vi.fn(),
  readTextFile: vi.fn(),
  readFile: vi.fn(),
  invoke: vi.fn(),
}));
vi.mock('../../bridge/services', async (original) => ({ ...(await original<object>()), ...bridge }));
vi.mock('../../bridge/ipc', () => ({ invoke: bridge.invoke }));

import { WorkspaceProvider } from '../state/context';
import { initialState, persistChanges } from '../state/persistence';
import { WorkspaceStore } from '../state/store';
import { copyPath, reveal } from './fileActions';
import { Sidebar } from './Sidebar';
import { dragWidth } from './sidebarWidth';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  vi.resetAllMocks();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('copy path', () => {
  const clipboard = (write: () => Promise<void>) =>
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: vi.fn(write) }, configurable: true });

  it.each([
    ['clipboard interface', true, true, true, false],
    ['copy command after a refused clipboard', false, true, true, false],
    ['manual prompt when both fail', false, false, false, true],
  ])('%s', async (_, clipboardOk, commandOk, copied, prompted) => {
    clipboard(() => (clipboardOk ? Promise.resolve() : Promise.reject(new Error('NotAllowedError'))));
    const exec = vi.fn(() => commandOk);
    document.execCommand = exec;
    let selected = '';
    exec.mockImplementation(() => {
      selected = (document.activeElement as HTMLTextAreaElement).value;
      return commandOk;
    });
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue(null);

    expect(await copyPath('/h/a b.md')).toBe(copied);
    expect(exec).toHaveBeenCalledTimes(clipboardOk ? 0 : 1);
    if (!clipboardOk) expect(selected).toBe('/h/a b.md');
    expect(document.querySelector('textarea')).toBeNull();
    if (prompted) expect(prompt).toHaveBeenCalledWith('Copy path manually:', '/h/a b.md');
    else expect(prompt).not.toHaveBeenCalled();
  });

  it('does nothing for an empty path', async () => {
    clipboard(() => Promise.resolve());
    expect(await copyPath('')).toBe(false);
    expect(navigator.clipboard.writeText).not.toHaveBeenCalled();
  });
});

describe('reveal', () => {
  it('reports a failure in the console and an alert', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    bridge.revealItemInDir.mockRejectedValue(new Error('No file manager'));
    await reveal('/h/a.md');
    expect(error).toHaveBeenCalledWith('Show in Files failed:', expect.any(Error));
    expect(alert).toHaveBeenCalledWith('Show in Files failed: No file manager');
    await reveal('');
    expect(bridge.revealItemInDir).toHaveBeenCalledTimes(1);
  });
});

describe('sidebar width', () => {
  it.each([
    [240, 60, 300],
    [240, -1000, 180],
    [240, 1000, 400],
    [1000, -10, 400], // a stored width beyond the range snaps into it on the first move
  ])('from %i px moved by %i px is %i px', (start, dx, width) => {
    expect(dragWidth(start, dx)).toBe(width);
  });
});

describe('resize strip', () => {
  let root: Root;
  let host: HTMLElement;
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it('follows a drag of the strip live and stores the width once, when the button is released', () => {
    const store = new WorkspaceStore({ ...initialState().state, sidebarOpen: true, sidebarWidth: 240 });
    store.subscribe(persistChanges);
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    host = document.body.appendChild(document.createElement('div'));
    root = createRoot(host);
    act(() =>
      root.render(
        <WorkspaceProvider store={store}>
          <Sidebar />
        </WorkspaceProvider>,
      ),
    );
    const aside = host.querySelector<HTMLElement>('.sidebar')!;
    const strip = host.querySelector<HTMLElement>('.sidebar-resizer')!;
    strip.setPointerCapture = () => undefined;
    const pointer = (type: string, clientX: number) =>
      act(() => {
        strip.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX, button: 0 }));
      });

    pointer('pointerdown', 240);
    expect(aside.classList.contains('is-resizing')).toBe(true);
    pointer('pointermove', 300);
    expect(aside.style.width).toBe('300px');
    pointer('pointermove', -500);
    expect(aside.style.width).toBe('180px');
    expect(setItem.mock.calls.filter(([k]) => k === 'quillora-sidebar-width')).toEqual([]);
    pointer('pointerup', -500);
    expect(setItem.mock.calls.filter(([k]) => k === 'quillora-sidebar-width')).toEqual([['quillora-sidebar-width', '180']]);
    expect(aside.classList.contains('is-resizing')).toBe(false);

    // Hidden: the outer box is 0 wide, the content keeps its width, and there is no strip.
    act(() => store.dispatch({ type: 'sidebar/toggle' }));
    expect(aside.style.width).toBe('0px');
    expect(host.querySelector<HTMLElement>('.sidebar-inner')!.style.width).toBe('180px');
    expect(host.querySelector('.sidebar-resizer')).toBeNull();
  });
});
