import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => {
  const listeners = new Map<string, (e: { payload: unknown }) => void>();
  return {
    listeners,
    invoke: vi.fn(),
    listen: vi.fn((event: string, cb: (e: { payload: unknown }) => void) => {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    }),
  };
});
vi.mock('../../bridge/ipc', () => ({ invoke: bridge.invoke, listen: bridge.listen }));

import { DRAIN_ATTEMPTS, DRAIN_INTERVAL_MS, startIntake } from './intake';

let opened: string[];
let openPath: (path: string) => Promise<void>;
beforeEach(() => {
  vi.useFakeTimers();
  bridge.invoke.mockReset();
  bridge.listeners.clear();
  opened = [];
  openPath = vi.fn(async (path: string) => {
    await Promise.resolve();
    if (path.includes('bad')) throw new Error(`cannot read ${path}`);
    opened.push(path);
  });
});
afterEach(() => vi.useRealTimers());

describe('file-open intake', () => {
  it('opens announced documents one after another, skipping others and failures', async () => {
    bridge.invoke.mockResolvedValue([]);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    startIntake(openPath);
    bridge.listeners.get('open-files')!({ payload: ['/d/a.md', '/d/notes.txt', '/d/bad.md', '/d/b.DOCX'] });
    await vi.runAllTimersAsync();
    expect(opened).toEqual(['/d/a.md', '/d/b.DOCX']);
    expect(error).toHaveBeenCalledWith('Open file failed:', expect.any(Error));
  });

  it('drains the queue at once, then every 150 ms, until it yields paths', async () => {
    bridge.invoke.mockResolvedValueOnce([]).mockResolvedValueOnce([]).mockResolvedValueOnce(['/d/late.md']);
    startIntake(openPath);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(DRAIN_INTERVAL_MS * 2);
    expect(opened).toEqual(['/d/late.md']);
    await vi.advanceTimersByTimeAsync(DRAIN_INTERVAL_MS * 10);
    expect(bridge.invoke).toHaveBeenCalledTimes(3);
    expect(bridge.invoke).toHaveBeenCalledWith('take_pending_opened_files');
  });

  it('gives up after 20 empty answers, or at once on a failed call', async () => {
    bridge.invoke.mockResolvedValue([]);
    startIntake(openPath);
    await vi.advanceTimersByTimeAsync(DRAIN_INTERVAL_MS * 40);
    expect(bridge.invoke).toHaveBeenCalledTimes(DRAIN_ATTEMPTS);

    bridge.invoke.mockReset().mockRejectedValue(new Error('gone'));
    startIntake(openPath);
    await vi.advanceTimersByTimeAsync(DRAIN_INTERVAL_MS * 5);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
  });

  it('opens nothing after tear-down and ends the subscription', async () => {
    let answer!: (paths: string[]) => void;
    bridge.invoke.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const stop = startIntake(openPath);
    stop();
    answer(['/d/a.md']);
    await vi.runAllTimersAsync();
    expect(opened).toEqual([]);
    expect(bridge.listeners.has('open-files')).toBe(false);
  });
});
