// System-wide keyboard shortcuts ("Alt+Shift+R"). Handlers run on the main thread.
#pragma once

#include <functional>
#include <string>

#include "base/result.hpp"

namespace host {

enum class ShortcutState { Pressed, Released };

class App;

// Parses "Alt+Shift+R"-style texts: modifiers Alt, Shift, Ctrl/Control, Super/Meta/Cmd,
// then one key (letter, digit, F1-F24, or a named key). Empty error means valid.
mokrel::Status parse_shortcut(const std::string& text);

// Why a registered shortcut does not fire yet: the layout has no key for it, or another
// program holds the combination. Either is tried again at every layout, group or modifier
// mapping change.
enum class ShortcutWait { Active, NoKey, Held };

// "no key for it on the keyboard layout", "the key combination is held by another program";
// empty for Active.
inline std::string shortcut_wait_text(ShortcutWait wait) {
  switch (wait) {
    case ShortcutWait::NoKey:
      return "no key for it on the keyboard layout";
    case ShortcutWait::Held:
      return "the key combination is held by another program";
    case ShortcutWait::Active:
      break;
  }
  return {};
}

// Registers on the X display; fails, keeping nothing, when the text does not parse, the
// combination is registered already or there is no X display. Else the shortcut is kept until
// unregistered, and the answer says whether it fires now; `on_wait` hears every later change
// of that. Call on the main thread; handlers run there.
mokrel::Result<ShortcutWait> register_shortcut(App& app, const std::string& text,
                                               std::function<void(ShortcutState)> handler,
                                               std::function<void(ShortcutWait)> on_wait = {});
mokrel::Status unregister_shortcut(App& app, const std::string& text);
bool is_shortcut_registered(App& app, const std::string& text);

// While paused (the keybind editor waits for a combination), no shortcut is grabbed or fires,
// and the keyboard is grabbed for the focused window so a combination another program grabs
// reaches the page too; unpausing lets the keyboard go and grabs every shortcut again. Error:
// "no X11 display".
mokrel::Status pause_shortcuts(App& app, bool paused);

}  // namespace host
