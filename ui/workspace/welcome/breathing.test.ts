// @vitest-environment jsdom
import { afterEach, expect, it, vi } from 'vitest';
import { pauseBreathingWhileUnfocused, UNFOCUSED_CLASS } from './breathing';

afterEach(() => vi.restoreAllMocks());

it('marks the page while the window lacks the focus, from the start and on every change, and unmarks it when stopped', () => {
  const marked = () => document.documentElement.classList.contains(UNFOCUSED_CLASS);
  vi.spyOn(document, 'hasFocus').mockReturnValue(false);
  const stop = pauseBreathingWhileUnfocused();
  const seen = [marked()];
  window.dispatchEvent(new Event('focus'));
  seen.push(marked());
  window.dispatchEvent(new Event('blur'));
  seen.push(marked());
  stop();
  seen.push(marked());
  window.dispatchEvent(new Event('blur'));
  seen.push(marked());
  expect(seen).toEqual([true, false, true, false, false]);
});
