// A HUD's keybinds as system-wide shortcuts: read the binds and the operator's overrides,
// register one shortcut per bind, and post the bound action to the sidecar on each press.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/process_modes.hpp"
#include "base/result.hpp"

namespace mokrel {

// The global-shortcut facility (OS seam). `on_event` gets true for a press, false for a
// release; it may be called on any one thread, but never concurrently.
class ShortcutFacility {
 public:
  virtual ~ShortcutFacility() = default;
  virtual Status parse(const std::string& accelerator) = 0;
  virtual Status add(const std::string& accelerator,
                     std::function<void(bool pressed)> on_event) = 0;
  virtual Status remove(const std::string& accelerator) = 0;
};

// The facility the keybind commands use; until one is set every registration fails with
// "global shortcuts are not available" (logged per bind).
void set_shortcut_facility(std::shared_ptr<ShortcutFacility> facility);

// "ctrl + Shift + h" -> "CommandOrControl+Shift+h", "Win+F5" -> "Super+F5".
std::string normalize_accelerator(std::string_view bind);

Status register_hud_keybinds(std::string_view slug, std::optional<uint16_t> port);
Status unregister_hud_keybinds(std::string_view slug);

// Shortcuts currently registered for a slug (normalised accelerators), for tests and logs.
std::vector<std::string> registered_hud_keybinds(std::string_view slug);

std::string keybind_action_url(uint16_t port, std::string_view slug);
// {"name":<action>,"value":""} without white space.
std::string keybind_action_body(std::string_view action);

// What one registered shortcut does on a key event: presses start a short thread that
// posts the action; releases do nothing. `done` (tests) runs when the thread has finished.
void send_keybind_action(bool pressed, const std::string& slug, const std::string& action,
                         uint16_t port, std::function<void()> done = {});

}  // namespace mokrel
