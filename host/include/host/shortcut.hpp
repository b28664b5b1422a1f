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

// Registers on the X display; fails when the text does not parse or another client holds
// the combination. Call on the main thread.
mokrel::Status register_shortcut(App& app, const std::string& text,
                                 std::function<void(ShortcutState)> handler);
mokrel::Status unregister_shortcut(App& app, const std::string& text);
bool is_shortcut_registered(App& app, const std::string& text);

}  // namespace host
