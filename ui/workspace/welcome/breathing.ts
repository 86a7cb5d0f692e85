// The breathing icons rest while the window is not focused: an animation nobody is looking at
// still repaints the page, in software, many times a second.

export const UNFOCUSED_CLASS = 'window-unfocused';

/** Marks the root element while the window lacks the focus; returns the function that stops. */
export function pauseBreathingWhileUnfocused(win: Window = window): () => void {
  const root = win.document.documentElement;
  const update = () => root.classList.toggle(UNFOCUSED_CLASS, !win.document.hasFocus());
  const onBlur = () => root.classList.add(UNFOCUSED_CLASS);
  const onFocus = () => root.classList.remove(UNFOCUSED_CLASS);
  update();
  win.addEventListener('blur', onBlur);
  win.addEventListener('focus', onFocus);
  return () => {
    win.removeEventListener('blur', onBlur);
    win.removeEventListener('focus', onFocus);
    root.classList.remove(UNFOCUSED_CLASS);
  };
}
