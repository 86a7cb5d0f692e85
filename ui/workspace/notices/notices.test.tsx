// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NoticeCenter, NOTICE_LIFETIME_MS } from './notices';
import { NOTICE_FADE_MS, Notices } from './Notices';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const texts = (c: NoticeCenter) => c.list().map((n) => n.text);

describe('NoticeCenter', () => {
  it('expires each notice after its lifetime, counted from its own arrival', () => {
    const c = new NoticeCenter();
    c.show('first');
    vi.advanceTimersByTime(NOTICE_LIFETIME_MS - 1000);
    c.show('second', 'error');
    expect(texts(c)).toEqual(['first', 'second']);
    vi.advanceTimersByTime(1000);
    expect(texts(c)).toEqual(['second']);
    vi.advanceTimersByTime(NOTICE_LIFETIME_MS - 1000);
    expect(texts(c)).toEqual([]);
  });

  it('keeps at most the limit, dropping the oldest, and does not stack a repeated text', () => {
    const c = new NoticeCenter(NOTICE_LIFETIME_MS, 3);
    for (const t of ['a', 'b', 'c', 'd']) c.show(t);
    expect(texts(c)).toEqual(['b', 'c', 'd']);
    vi.advanceTimersByTime(NOTICE_LIFETIME_MS - 10);
    c.show('b');
    expect(texts(c)).toEqual(['c', 'd', 'b']);
    vi.advanceTimersByTime(10);
    expect(texts(c)).toEqual(['b']); // the repeat started its time afresh
  });

  it('holds every notice while held and gives each its full time on release', () => {
    const c = new NoticeCenter();
    c.show('a');
    c.hold(true);
    vi.advanceTimersByTime(NOTICE_LIFETIME_MS * 3);
    expect(texts(c)).toEqual(['a']);
    c.hold(false);
    vi.advanceTimersByTime(NOTICE_LIFETIME_MS - 1);
    expect(texts(c)).toEqual(['a']);
    vi.advanceTimersByTime(1);
    expect(texts(c)).toEqual([]);
  });
});

describe('Notices', () => {
  let host: HTMLDivElement;
  let root: Root;
  let center: NoticeCenter;
  beforeEach(() => {
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    center = new NoticeCenter();
    act(() => root.render(<Notices center={center} />));
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  const region = () => host.querySelector('.notices')!;
  const shown = () => Array.from(host.querySelectorAll('.notice:not(.is-leaving) .notice-text')).map((e) => e.textContent);

  it('is a live region that is there before any notice, kept out of print', () => {
    expect(region().getAttribute('role')).toBe('status');
    expect(region().getAttribute('aria-live')).toBe('polite');
    expect(region().classList.contains('no-print')).toBe(true);
    act(() => void center.show('File not found: /x.md', 'error'));
    expect(shown()).toEqual(['File not found: /x.md']);
    expect(host.querySelector('.notice')!.classList.contains('notice-error')).toBe(true);
  });

  it('fades a dismissed notice out, then removes it', () => {
    act(() => void center.show('a'));
    act(() => host.querySelector<HTMLButtonElement>('.notice-close')!.click());
    expect(shown()).toEqual([]);
    expect(host.querySelectorAll('.notice.is-leaving')).toHaveLength(1);
    act(() => vi.advanceTimersByTime(NOTICE_FADE_MS));
    expect(host.querySelectorAll('.notice')).toHaveLength(0);
  });

  it('dismisses the focused notice with Escape and holds the others while focus is inside', () => {
    act(() => {
      center.show('a');
      center.show('b');
    });
    const closeOfA = host.querySelector<HTMLButtonElement>('[data-notice-id] .notice-close')!;
    act(() => closeOfA.focus());
    act(() => void closeOfA.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(shown()).toEqual(['b']);
    const closeOfB = host.querySelector<HTMLButtonElement>('.notice:not(.is-leaving) .notice-close')!;
    act(() => closeOfB.focus());
    act(() => vi.advanceTimersByTime(NOTICE_LIFETIME_MS * 2));
    expect(shown()).toEqual(['b']);
  });

  it('runs an action once and dismisses its notice', () => {
    const run = vi.fn();
    act(() => void center.show('Open elsewhere?', 'info', { action: { label: 'Open', run } }));
    act(() => host.querySelector<HTMLButtonElement>('.notice-action')!.click());
    expect(run).toHaveBeenCalledTimes(1);
    expect(shown()).toEqual([]);
  });
});
