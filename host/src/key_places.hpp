// Which key of the keyboard a shortcut's key name is grabbed on. The keybind editor stores a
// captured key by its place (web/app/huds/huds.rules.ts), so what the operator pressed is the
// key that fires, on every layout and group:
// - a place of the main block is that key, whatever the layout prints on it: "KeyQ" is the key
//   at Q's place on a US keyboard (a Cyrillic letter, the Turkish ı, the Dvorak '), a digit
//   ("1", "Digit1") the digit row's key (on AZERTY the 1/& key), and "minus", "slash",
//   "BracketLeft", "Semicolon", "Quote", "Backslash", "IntlBackslash", "grave" the keys at those
//   places (on a German layout "slash" is the key marked "-"); the keypad ("KP_5",
//   "KP_Decimal") is its own keys, whatever else gives their symbols;
// - any other name is the key symbol, as a HUD's author writes a bind ("ctrl+shift+h") and as
//   the program's own hotkeys are named: the key that gives it, unshifted before shifted, in
//   the active group first and then in the others ("m" on us,ru with the Russian group active
//   is the key of the Latin group's m); a letter no group has is its key on a US keyboard.
#pragma once

#include <string>
#include <vector>

namespace host {

struct KeyboardKey {
  int code = 0;
  std::string name;                                // the keyboard's name of the key: "AE01"
  std::vector<std::vector<unsigned long>> groups;  // per group, the key symbol of each level
};

// The key code `key` (a name from parse_accelerator, `sym` its key symbol, `shift` whether the
// shortcut holds Shift) is grabbed on with `group` active, or 0 when the keyboard has no key
// for it.
int grab_keycode(const std::vector<KeyboardKey>& keys, const std::string& key, unsigned long sym,
                 bool shift, int group);

// The modifier states a grab is repeated under so it fires whatever locks are on: every
// combination of CapsLock (`caps`), NumLock (`num`) and ScrollLock (`scroll`), each the mask the
// mapping gives the lock key or 0 when that key is not mapped. A lock sharing its mask with a
// key that picks a level (`level_keys`: AltGr, Mode_switch) is left out, so AltGr+key is
// never taken for the key alone.
std::vector<unsigned> lock_masks(unsigned caps, unsigned num, unsigned scroll, unsigned level_keys);

}  // namespace host
