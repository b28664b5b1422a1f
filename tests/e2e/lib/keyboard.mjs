// The X server's keyboard into the program's main window, as an operator's hands give it.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { BUILD } from './webdriver.mjs';
import { windowsNamed, xdotool } from './procs.mjs';

// Gives the main window the X keyboard focus. With no window manager the focus follows the
// pointer until a window is given it, and that first giving reaches the page as a blur and a
// focus: call this before a step a blur would end (a keybind capture), so the keys that follow
// find the focus where it already is.
export function focusMain() {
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

// Taps keys by their key codes ("37+58" is Ctrl+M on a pc105 keyboard) with the keyboard's group
// left as it is: xdotool locks the group it finds its keys in, which would undo a switch to the
// layout's second language. `group`, when given, is locked first, as a layout switcher does.
export function keyCodes(combos, { group, focus = true } = {}) {
  if (focus) focusMain();
  const args = group === undefined ? combos : ['--group', String(group), ...combos];
  execFileSync(join(BUILD, 'tools', 'key_taps'), args);
}
