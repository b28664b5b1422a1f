// The X server's keyboard into the program's main window, as an operator's hands give it.
import { windowsNamed, xdotool } from './procs.mjs';

function focusMain() {
  const [win] = windowsNamed('^mokrel$');
  xdotool('windowfocus', '--sync', win);
}

// Taps keys ("z", "ctrl+a", "Escape") with no modifier left over from an earlier step.
export function keys(...names) {
  focusMain();
  xdotool('key', '--clearmodifiers', ...names);
}

// Types the text one key at a time, `delay` ms apart.
export function typeText(chars, delay = 25) {
  focusMain();
  xdotool('type', '--delay', String(delay), chars);
}
