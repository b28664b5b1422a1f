// System-wide keyboard shortcuts ("Alt+Shift+R"). Handlers run on the main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace host {

enum class ShortcutState { Pressed, Released };

class App;

// Parses "Alt+Shift+R"-style texts: modifiers Alt, Shift, Ctrl/Control, Super/Meta/Cmd,
// then one key (letter, digit, F1-F24, or a named key). Empty error means valid.
mokrel::Status parse_shortcut(const std::string& text);

// Why a registered shortcut does not fire yet: the layout has no key for it, another program
// holds the combination, or a layout change put it on the key of a shortcut registered before
// it. A shortcut is its key code and modifiers: two texts naming one key are one shortcut.
// No key and a taken key are tried again at every layout, group or modifier mapping change; a
// held combination also every few seconds, until the other program lets it go.
enum class ShortcutWait { Active, NoKey, Held, Taken };

// "no key for it on the keyboard layout", "the key combination is held by another program",
// "another shortcut of the program is on the same key"; empty for Active.
inline std::string shortcut_wait_text(ShortcutWait wait) {
  switch (wait) {
    case ShortcutWait::NoKey:
      return "no key for it on the keyboard layout";
    case ShortcutWait::Held:
      return "the key combination is held by another program";
    case ShortcutWait::Taken:
      return "another shortcut of the program is on the same key";
    case ShortcutWait::Active:
      break;
  }
  return {};
}

// Registers on the X display; fails, keeping nothing, when the text does not parse, there is
// no X display, or the combination's key and modifiers are a shortcut registered already
// (under this text or another naming the same key). Else the shortcut is kept until
// unregistered, and the answer says whether it fires now; `on_wait` hears every later change
// of that. Unregistering one shortcut never lets go of another's key. Call on the main
// thread; handlers run there.
mokrel::Result<ShortcutWait> register_shortcut(App& app, const std::string& text,
                                               std::function<void(ShortcutState)> handler,
                                               std::function<void(ShortcutWait)> on_wait = {});
mokrel::Status unregister_shortcut(App& app, const std::string& text);
bool is_shortcut_registered(App& app, const std::string& text);

// The key each text names on the keyboard layout now, as "<modifiers>#<key code>" ("alt#27"):
// texts with equal answers are one shortcut. Empty for a text that does not parse or has no
// key. Call on the main thread; without an X display every answer is empty.
std::vector<std::string> shortcut_keys(App& app, const std::vector<std::string>& texts);

// While paused (the keybind editor waits for a combination), no shortcut is grabbed or fires,
// so a combination of the program's own reaches the page; the keyboard itself is never held,
// so the window manager's keys and the other programs keep working. Unpausing grabs every
// shortcut again. Error: "no X11 display".
mokrel::Status pause_shortcuts(App& app, bool paused);

}  // namespace host
